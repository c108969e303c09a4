#include "call_body.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "json_depth.hpp"
#include "webshell/app.hpp"

using webshell::Json;
using webshell::Payload;

namespace {

// Whatever the in-place reader takes must read exactly as the full parser reads it: the whole
// value, every member and every plain string.
void expect_reads_as_parser(const std::string& text) {
  std::string body = text;
  auto in_place = Payload::from_object_text(body);
  Json parsed = Json::parse(text, nullptr, false);
  if (!in_place) {
    EXPECT_EQ(body, text) << "the body must be left as it was";
    return;
  }
  ASSERT_FALSE(parsed.is_discarded()) << "taken in place, refused by the parser: " << text;
  ASSERT_TRUE(parsed.is_object()) << text;
  EXPECT_EQ(in_place->json(), parsed) << text;
  for (const auto& [key, value] : parsed.items()) {
    const Json* found = in_place->find(key);
    ASSERT_NE(found, nullptr) << key << " in " << text;
    EXPECT_EQ(*found, value) << key << " in " << text;
    if (auto plain = in_place->find_plain_string(key)) EXPECT_EQ(Json(std::string(*plain)), value) << key;
  }
  EXPECT_EQ(in_place->find("no such key"), nullptr);
}

const char* const kBodies[] = {
    R"({})", R"( { } )", R"({"data":"QUJD"})", R"({ "a" : "x" , "b":"" })",
    "{\"filename\":\"Setup 2.AppImage\",\"x\":\"y\"}\n",
    R"({"a":"x","a":"y"})",  // the last of a repeated key counts
    R"({"total":12345678901234567890,"n":-0,"f":1.25,"z":0,"neg":-17})",
    R"({"a":true,"b":false,"c":null,"d":[],"e":{},"f":[1,[2,[3,{}]]],"g":{"h":{"i":"j"}}})",
    R"({"s":"a\"b\\c\/d\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000"})",
    "{\"u\":\"\xd9\x81\xe2\x82\xac\xf0\x9f\x98\x80\",\"k\xc3\xa9y\":1}",
    R"({"items":[{"id":1,"name":"one","tags":["a","b"]},{"id":2,"name":"two","tags":[]}],"note":"x"})",
    // refused by the parser: the reader must refuse them too
    R"({"a":"x"} x)", R"({"a":"x",})", R"({"a":"x")", R"({"a":01})", R"({"a":1.})", R"({"a":-})",
    R"({"a":"\x"})", R"({"a":"\ud800"})", R"({"a":"\udc00"})", R"({"a":"\ud800\u0041"})", R"({"a":tru})",
    "{\"a\":\"\xc0\xaf\"}", "{\"a\":\"\xed\xa0\x80\"}", "{\"a\":\"\xf4\x90\x80\x80\"}", "{\"a\":\"\xe2\x82\"}",
    "{\"a\":\"x\x01\"}", R"({"a":[1,2})", R"({"a":{"b"}})", R"({"a":{"b":1,}})", R"({,})", "{\"a\":\"x\"}\x00",
    // not objects, or left to the parser: numbers with exponents, escaped top-level keys
    R"([])", R"("x")", R"(7)", R"({"a":1e5})", R"({"a":1E400})", R"({"\u0061":1})", "\xef\xbb\xbf{}",
};

}  // namespace

TEST(InPlacePayload, ReadsAsTheFullParserReads) {
  for (const char* text : kBodies) expect_reads_as_parser(text);
  // Flat and long: the update chunk's shape, read in place without copying its string.
  std::string body = "{\"data\":\"" + std::string(100000, 'Q') + "\"}";
  const char* data_at = nullptr;
  {
    auto p = Payload::from_object_text(body);
    ASSERT_TRUE(p.has_value());
    auto data = p->find_plain_string("data");
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->size(), 100000u);
    data_at = data->data();
    EXPECT_EQ(p->find("data")->get_ref<const std::string&>(), *data);
  }
  EXPECT_NE(data_at, nullptr);
}

TEST(InPlacePayload, KnownAcceptedAndRefusedShapes) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {R"({"data":"QUJD"})", true}, {R"({"a":[1,{"b":null}]})", true}, {R"({"s":"\n"})", true},
      {R"({"a":1e5})", false},      {R"([1])", false},                  {R"({"a":"x",})", false},
      {R"({"\u0061":1})", false},
  };
  for (const auto& [text, taken] : cases) {
    std::string body = text;
    EXPECT_EQ(Payload::from_object_text(body).has_value(), taken) << text;
  }
}

// Small changes to valid bodies: whatever the reader still takes, the parser reads the same way.
TEST(InPlacePayload, MutatedBodiesNeverReadDifferently) {
  std::mt19937 rng(2024);
  const std::string alphabet = "{}[]\":,\\ -.0123456789eEtrunlfasx\x01\x7f\x80\xc3\xa9\xed\xf0";
  for (const char* seed : kBodies) {
    const std::string base = seed;
    if (base.empty()) continue;
    for (int round = 0; round < 300; ++round) {
      std::string t = base;
      const int edits = 1 + int(rng() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % t.size();
        switch (rng() % 3) {
          case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
          case 1: t.insert(t.begin() + long(at), alphabet[rng() % alphabet.size()]); break;
          default: if (t.size() > 1) t.erase(t.begin() + long(at)); break;
        }
      }
      expect_reads_as_parser(t);
    }
  }
}

// Nesting is counted as the channel's depth check counts it; anything deeper is left to that check.
TEST(InPlacePayload, NestingAtTheLimitIsReadDeeperIsLeftToTheDepthCheck) {
  const std::size_t limit = webshell::detail::kMaxJsonDepth;
  auto nested = [](std::size_t depth) {  // the body's own object is the first level
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  std::string at_limit = nested(limit), beyond = nested(limit + 1);
  ASSERT_TRUE(webshell::detail::json_text_within_depth(at_limit));
  ASSERT_FALSE(webshell::detail::json_text_within_depth(beyond));
  EXPECT_TRUE(Payload::from_object_text(at_limit).has_value());
  EXPECT_FALSE(Payload::from_object_text(beyond).has_value());
}
