/*
 * Pins how the readers in args turn one key of a call's payload into a value or an error text.
 * Most tests parse a JSON literal with json(), read key `k` for the command name `cmd_x`, and
 * compare the whole std::expected, so a changed word in an error text fails just as a wrong value
 * does. err() builds the outer sentence, and the two mismatch constants hold the start of the
 * inner one, to which the JSON type found is appended at each use.
 */
#include "main/args.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using webshell::Json;
using webshell::Payload;
namespace args = kavet::args;

Payload json(const char* text) { return Payload(Json::parse(text)); }

const std::string kMismatchNumber = "[json.exception.type_error.302] type must be number, but is ";
const std::string kMismatchString = "[json.exception.type_error.302] type must be string, but is ";

// Wraps an optional in the full return type of the optional readers, so that EXPECT_EQ compares
// equal types. given<double>({}) is a success that holds no value, which differs both from an
// error and from a success holding 0.
template <typename T>
std::expected<std::optional<T>, std::string> given(std::optional<T> v) {
  return v;
}

// The command name is fixed in the text, so the readers must be called with "cmd_x" for the
// expected errors to match.
std::string err(const char* key, const char* reason) {
  return std::string("invalid args `") + key + "` for command `cmd_x`: " + reason;
}

TEST(ArgumentRule, RequiredString) {
  struct Case {
    const char* payload;
    std::expected<std::string, std::string> want;
  };
  // Keys match by exact case, an empty string is a value, and an array counts as a payload without
  // the key. A null is present but of the wrong type, so it gets the mismatch text and not the
  // missing-key text.
  const Case cases[] = {
      {R"({"k":"v","other":1})", "v"},
      {R"({"k":""})", ""},
      {R"({})", std::unexpected(err("k", "command cmd_x missing required key k"))},
      {R"({"K":"v"})", std::unexpected(err("k", "command cmd_x missing required key k"))},
      {R"([1,2])", std::unexpected(err("k", "command cmd_x missing required key k"))},
      {R"({"k":null})", std::unexpected(err("k", (kMismatchString + "null").c_str()))},
      {R"({"k":5})", std::unexpected(err("k", (kMismatchString + "number").c_str()))},
      {R"({"k":true})", std::unexpected(err("k", (kMismatchString + "boolean").c_str()))},
      {R"({"k":["v"]})", std::unexpected(err("k", (kMismatchString + "array").c_str()))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(args::required_string(json(c.payload), "cmd_x", "k"), c.want) << c.payload;
  }
}

TEST(ArgumentRule, BytesPayloadFailsEveryKeyedArgument) {
  // Even the optional readers must fail here: a bytes payload is an error and not an absent key.
  Payload bytes(std::vector<std::uint8_t>{1, 2, 3});
  const std::string want =
      err("k", "command cmd_x expected a value for key k but the IPC call used a bytes payload");
  EXPECT_EQ(args::required_string(bytes, "cmd_x", "k").error(), want);
  EXPECT_EQ(args::optional_string(bytes, "cmd_x", "k").error(), want);
  EXPECT_EQ(args::optional_f64(bytes, "cmd_x", "k").error(), want);
  EXPECT_EQ(args::optional_f32(bytes, "cmd_x", "k").error(), want);
  EXPECT_EQ(args::optional_u64(bytes, "cmd_x", "k").error(), want);
}

TEST(ArgumentRule, OptionalAbsentOrNullIsNotGiven) {
  for (const char* p : {R"({})", R"({"k":null})", R"([])"}) {
    EXPECT_EQ(args::optional_string(json(p), "cmd_x", "k"), given<std::string>({})) << p;
    EXPECT_EQ(args::optional_f64(json(p), "cmd_x", "k"), given<double>({})) << p;
    EXPECT_EQ(args::optional_f32(json(p), "cmd_x", "k"), given<float>({})) << p;
    EXPECT_EQ(args::optional_u64(json(p), "cmd_x", "k"), given<std::uint64_t>({})) << p;
  }
  // Being optional forgives absence and null, but not a number where a string belongs.
  EXPECT_EQ(args::optional_string(json(R"({"k":7})"), "cmd_x", "k").error(),
            err("k", (kMismatchString + "number").c_str()));
}

TEST(ArgumentRule, Numbers) {
  EXPECT_EQ(args::optional_f64(json(R"({"k":-2.5})"), "cmd_x", "k"), given<double>(-2.5));
  EXPECT_EQ(args::optional_f64(json(R"({"k":7})"), "cmd_x", "k"), given<double>(7));
  EXPECT_EQ(args::optional_f64(json(R"({"k":"7"})"), "cmd_x", "k").error(),
            err("k", (kMismatchNumber + "string").c_str()));
  // The reader would turn a boolean into 1.0 for a float; a number is required.
  EXPECT_EQ(args::optional_f32(json(R"({"k":true})"), "cmd_x", "k").error(),
            err("k", (kMismatchNumber + "boolean").c_str()));

  EXPECT_EQ(args::optional_f32(json(R"({"k":0.1})"), "cmd_x", "k"), given<float>(0.1f));
  // 1e300 is beyond the largest float, about 3.4e38, so narrowing gives positive infinity and not
  // an error.
  auto huge = args::optional_f32(json(R"({"k":1e300})"), "cmd_x", "k");
  // The first test is for success, the second for a value being present; both must hold before
  // **huge may be read.
  ASSERT_TRUE(huge && *huge);
  EXPECT_TRUE(std::isinf(**huge) && **huge > 0);
}

TEST(ArgumentRule, UnsignedTotal) {
  struct Case {
    const char* payload;
    std::expected<std::optional<std::uint64_t>, std::string> want;
  };
  // The number has to be written as an integer: 2.0 is refused although it is whole, while -0 is
  // accepted as 0. The largest value taken is 2^64 - 1, and anything that is not a number gets the
  // mismatch text.
  const Case cases[] = {
      {R"({"k":0})", 0},
      {R"({"k":123456})", 123456},
      {R"({"k":18446744073709551615})", std::numeric_limits<std::uint64_t>::max()},
      {R"({"k":-0})", 0},
      {R"({"k":-1})", std::unexpected(err("k", "invalid value: -1, expected u64"))},
      {R"({"k":1.5})", std::unexpected(err("k", "invalid value: 1.5, expected u64"))},
      {R"({"k":2.0})", std::unexpected(err("k", "invalid value: 2.0, expected u64"))},
      // Beyond 64 bits the reader keeps the number as a float: refused, never wrapped around.
      {R"({"k":18446744073709551616})", std::unexpected(err("k", "invalid value: 1.8446744073709552e+19, expected u64"))},
      {R"({"k":"10"})", std::unexpected(err("k", (kMismatchNumber + "string").c_str()))},
      {R"({"k":false})", std::unexpected(err("k", (kMismatchNumber + "boolean").c_str()))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(args::optional_u64(json(c.payload), "cmd_x", "k"), c.want) << c.payload;
  }
}

}  // namespace
