// The shared record: its rules, its text form and the strict reader of the stored text.
#include <gtest/gtest.h>

#include <string>

#include "net/record.hpp"

namespace kavet::signin {
namespace {

// Sixteen bytes is the shortest token the rules accept: 15 letters fail and 16 pass in the table
// below. A case that uses this value therefore sits on the lower bound, and when it is refused the
// cause is its other field.
const std::string kToken16 = "abcdefghij012345";  // 16 bytes

// Each limit is tested from both sides: 64 and 65 bytes for the user id, 15 and 16 at the low end
// of the token, 4096 and 4097 at the high end. Moving a limit by one in either direction breaks a
// case.
TEST(SharedRecordRules, UserIdAndTokenTable) {
  struct Case {
    std::string user_id;
    std::string token;
    bool ok;
  };
  // The three tokens with a forbidden character are 17 bytes long, so they pass the length rule
  // and can only fail on the space, the percent sign or the non-ASCII bytes. The punctuation token
  // is 17 bytes as well.
  const Case cases[] = {
      {std::string(64, 'a'), kToken16, true},
      {std::string(65, 'a'), kToken16, false},
      {"", kToken16, false},
      {"user.name", kToken16, false},
      {"Az09_-xY", kToken16, true},
      {"us er", kToken16, false},
      {"\xC3\xA9t\xC3\xA9", kToken16, false},  // "été": not ASCII letters
      {"u1", std::string(15, 'a'), false},
      {"u1", std::string(16, 'a'), true},
      {"u1", std::string(4096, 'a'), true},
      {"u1", std::string(4097, 'a'), false},
      {"u1", "0123456789+-./=_~", true},
      {"u1", "abcdefghij01234 5", false},
      {"u1", "abcdefghij01234%5", false},
      {"u1", "abcdefghij01234\xC3\xA9", false},
  };
  for (const auto& c : cases) {
    // Both strings are cut to 20 bytes so that a failing 4097-byte token does not flood the
    // output; the length at the end still tells it from the 4096-byte one.
    SCOPED_TRACE("user_id=" + c.user_id.substr(0, 20) + " token=" + c.token.substr(0, 20) + " len " +
                 std::to_string(c.token.size()));
    // The record stamps itself, so its time can't be known exactly; it is held between a clock
    // reading taken before the call and one taken after.
    const auto before = now_ms();
    const auto record = shared_record_new(c.user_id, c.token);
    ASSERT_EQ(record.has_value(), c.ok);
    if (record) {
      EXPECT_EQ(record->v, 1);
      EXPECT_EQ(record->user_id, c.user_id);
      EXPECT_EQ(record->refresh_token, c.token);
      EXPECT_GE(record->updated_at, before);
      EXPECT_LE(record->updated_at, now_ms());
    }
  }
  // The character check alone accepts an empty string. Code that calls it directly must test the
  // length as well.
  EXPECT_TRUE(is_token_charset(""));
}

TEST(SharedRecordText, CompactWithKeysInOrder) {
  // A negative time is written as it stands, so the field is signed all the way through the text
  // form.
  const SharedRecord r{1, "u_1", kToken16, -5};
  EXPECT_EQ(shared_record_to_json(r), R"({"v":1,"user_id":"u_1","refresh_token":"abcdefghij012345","updated_at":-5})");
  // Whatever the writer produces reads back as the same record.
  const SharedRecord big{1, std::string(64, 'Z'), std::string(4096, '~'), 1767225600123};
  // Both strings are at their upper limits, 64 and 4096 bytes, so the reader must accept the
  // longest record the rules allow.
  EXPECT_EQ(parse_shared_record(shared_record_to_json(big)), big);
}

TEST(SharedRecordReader, Table) {
  // The token with its JSON quotes, ready to be spliced between the raw string pieces.
  const std::string t = "\"" + kToken16 + "\"";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::int64_t> updated_at;  // nullopt: reads as no record
  };
  // A record is an object with keys in any order or an array in the fixed order v, user_id,
  // refresh_token, updated_at. Without updated_at the time is 0. A repeated known key is refused
  // while a repeated unknown one is skipped, and v must be the integer 1, so 1.0 and 1e0 fail. The
  // NUL cases build their strings with an explicit length, because a plain literal would end at
  // the NUL.
  const Case cases[] = {
      {"object in order", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":7})", 7},
      {"keys in another order, no updated_at", R"({"user_id":"u","refresh_token":)" + t + R"(,"v":1})", 0},
      {"white space around and inside", " \t\r\n{ \"v\" : 1 , \"user_id\":\"u\",\"refresh_token\":" + t + " }\n ", 0},
      {"extra keys of every type",
       R"({"x":null,"v":1,"y":[1,{"v":2}],"user_id":"u","z":{"user_id":5},"refresh_token":)" + t +
           R"(,"w":1.5,"q":true,"v2":"s"})",
       0},
      {"an unknown key twice", R"({"x":1,"x":2,"v":1,"user_id":"u","refresh_token":)" + t + "}", 0},
      {"escapes decoded", R"({"v":1,"user_id":"\u0075","refresh_token":"abcdefghij01234\u0035"})", 0},
      {"updated_at negative", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-5})", -5},
      {"updated_at at the 64-bit limits",
       R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775807})",
       INT64_MAX},
      {"updated_at at the lower limit",
       R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":-9223372036854775808})",
       INT64_MIN},
      {"array of three", R"([1,"u",)" + t + "]", 0},
      {"array of four", R"([1,"u",)" + t + ",12]", 12},
      // Failures.
      {"array of five", R"([1,"u",)" + t + ",12,13]", std::nullopt},
      {"array of three plus two", R"([1,"u",)" + t + ",12,13,14]", std::nullopt},
      {"array of two", R"([1,"u"])", std::nullopt},
      {"array with a nested value", R"([1,"u",)" + t + ",[1]]", std::nullopt},
      {"v twice", R"({"v":1,"v":1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"user_id twice", R"({"v":1,"user_id":"u","user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"updated_at twice", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1,"updated_at":1})",
       std::nullopt},
      {"v missing", R"({"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"refresh_token missing", R"({"v":1,"user_id":"u"})", std::nullopt},
      {"v is 2", R"({"v":2,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v is 1.0", R"({"v":1.0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v is 1e0", R"({"v":1e0,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v is 256", R"({"v":256,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v is -1", R"({"v":-1,"user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"v is a string", R"({"v":"1","user_id":"u","refresh_token":)" + t + "}", std::nullopt},
      {"updated_at beyond 64 bits", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":9223372036854775808})",
       std::nullopt},
      {"updated_at a fraction", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":1.5})", std::nullopt},
      {"updated_at null", R"({"v":1,"user_id":"u","refresh_token":)" + t + R"(,"updated_at":null})", std::nullopt},
      {"user_id a number", R"({"v":1,"user_id":5,"refresh_token":)" + t + "}", std::nullopt},
      {"user_id an object", R"({"v":1,"user_id":{},"refresh_token":)" + t + "}", std::nullopt},
      {"token too short", R"({"v":1,"user_id":"u","refresh_token":"abcdefghij01234"})", std::nullopt},
      {"user id breaks its rule", R"({"v":1,"user_id":"a.b","refresh_token":)" + t + "}", std::nullopt},
      {"empty text", "", std::nullopt},
      {"only white space", "  \n", std::nullopt},
      {"null", "null", std::nullopt},
      {"a string", t, std::nullopt},
      {"a number", "1", std::nullopt},
      {"trailing characters", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}x", std::nullopt},
      {"two values", R"({"v":1,"user_id":"u","refresh_token":)" + t + "} {}", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"v\":1,\"user_id\":\"u\",\"refresh_token\":" + t + "}", std::nullopt},
      {"unterminated", R"({"v":1,"user_id":"u","refresh_token":)" + t, std::nullopt},
      {"a NUL byte after the value", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}" + std::string(1, '\0'),
       std::nullopt},
      {"a NUL byte, then junk", R"({"v":1,"user_id":"u","refresh_token":)" + t + "}" + std::string("\0junk", 5),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = parse_shared_record(c.text);
    // An expected time doubles as the sign that the text must be accepted, so nullopt here means a
    // refusal and 0 means a record without a time.
    ASSERT_EQ(record.has_value(), c.updated_at.has_value());
    if (record) {
      EXPECT_EQ(record->v, 1);
      EXPECT_EQ(record->user_id, "u");
      EXPECT_EQ(record->refresh_token, kToken16);
      EXPECT_EQ(record->updated_at, *c.updated_at);
    }
  }
}

TEST(NowMs, WholeMillisecondsAndNothingBefore1970) {
  // The fraction is cut, not rounded: 1 s and 999,999,999 ns is just under 2000 ms and gives 1999.
  EXPECT_EQ(ms_since_epoch({1, 999'999'999}), 1999);
  EXPECT_EQ(ms_since_epoch({1767225600, 123'456'789}), 1767225600123);
  // Seconds of -1 plus half a second is 500 ms before 1970, which is raised to 0 instead of going
  // negative.
  EXPECT_EQ(ms_since_epoch({-1, 500'000'000}), 0);
  EXPECT_EQ(ms_since_epoch({-86400, 0}), 0);
  // A clock read in seconds by mistake would give a number about a thousand times smaller and fail
  // here.
  EXPECT_GT(now_ms(), 1'700'000'000'000);
}

// These two strings are the key under which the record is found in the vault. The keyring search
// in support.cpp spells them out again, so a change must be made in both places.
TEST(VaultIdentity, FixedServiceAndUser) {
  const auto id = vault_identity();
  EXPECT_EQ(id.service, "io.kavet.desktop.signin");
  // A multi-byte look-alike letter pasted into both the code and the literal above would still
  // compare equal, but it would change the byte count.
  EXPECT_EQ(id.service.size(), 23u);
  EXPECT_EQ(id.user, "shared");
}

}  // namespace
}  // namespace kavet::signin
