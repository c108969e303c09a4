#include "json_depth.hpp"

#include <gtest/gtest.h>

#include <string>

using webshell::detail::json_text_within_depth;
using webshell::detail::json_value_within_depth;
using webshell::detail::kMaxJsonDepth;
using Json = nlohmann::json;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

// The text scan and the walk of the parsed value agree, and brackets inside strings (escaped
// quotes included) never count.
TEST(JsonDepth, CountsNestingOutsideStrings) {
  struct Case {
    std::string text;
    std::size_t depth;  // the deepest nesting
  };
  const Case cases[] = {
      {"1", 0},
      {"\"[[[[\"", 0},
      {"[]", 1},
      {"{}", 1},
      {"[1,[2,[3]],[4]]", 3},
      {R"({"a":{"b":[{"c":null}]}})", 4},
      {R"(["[[[", "\"[[[", "\\", [["]]]"]]])", 3},
      {R"({"k\"{{{":"\\\"[[["})", 1},
      {R"({"a":"\\\\\"[[","b":[],"c":"\\\\"})", 2},
      {"[[],[],[[]],[]]", 3},
      {R"({"a":{"b":{}}})", 3},
  };
  for (const auto& c : cases) {
    const Json value = Json::parse(c.text);
    EXPECT_TRUE(json_text_within_depth(c.text, c.depth)) << c.text;
    EXPECT_TRUE(json_value_within_depth(value, c.depth)) << c.text;
    if (c.depth == 0) continue;
    EXPECT_FALSE(json_text_within_depth(c.text, c.depth - 1)) << c.text;
    EXPECT_FALSE(json_value_within_depth(value, c.depth - 1)) << c.text;
  }
}

// The limit itself passes, one more level does not; a hostile depth is refused by one pass over
// the text, before any parser or recursion sees it.
TEST(JsonDepth, RefusesPastTheLimit) {
  EXPECT_TRUE(json_text_within_depth(nested(kMaxJsonDepth)));
  EXPECT_FALSE(json_text_within_depth(nested(kMaxJsonDepth + 1)));
  EXPECT_FALSE(json_text_within_depth(nested(100000)));
  EXPECT_FALSE(json_text_within_depth(R"({"event":"e","payload":)" + nested(100000) + "}"));
  EXPECT_TRUE(json_value_within_depth(Json::parse(nested(kMaxJsonDepth))));
  EXPECT_FALSE(json_value_within_depth(Json::parse(nested(kMaxJsonDepth + 1))));
  // The parser and the destructor take any depth without recursing; only the walk is tested here.
  EXPECT_FALSE(json_value_within_depth(Json::parse(nested(100000))));
  // Wide is not deep.
  std::string wide = "[0";
  for (int i = 0; i < 100000; ++i) wide += ",[]";
  wide += "]";
  EXPECT_TRUE(json_text_within_depth(wide, 2));
  EXPECT_TRUE(json_value_within_depth(Json::parse(wide), 2));
}

// Text that is not JSON is the parser's to refuse: the scan neither crashes nor runs past the end.
TEST(JsonDepth, MalformedTextIsLeftToTheParser) {
  for (const char* text : {"", "]]]]", "[[\"", "\"\\", "[\"\\\"]", "}}{{", "[\"a\\"}) {
    EXPECT_TRUE(json_text_within_depth(text, 2)) << text;
  }
}
