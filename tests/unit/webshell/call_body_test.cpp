#include "call_body.hpp"

#include <gtest/gtest.h>

using webshell::detail::parse_flat_ascii_object;
using Json = nlohmann::json;

// Whatever the direct scan accepts must read exactly as the full parser reads it.
TEST(CallBody, FlatAsciiObjectsReadAsTheFullParserReadsThem) {
  for (const char* text : {R"({})", R"( { } )", R"({"data":"QUJD"})", R"({ "a" : "x" , "b":"" })",
                           "{\"filename\":\"Setup 2.AppImage\",\"x\":\"y\"}\n"}) {
    auto fast = parse_flat_ascii_object(text);
    ASSERT_TRUE(fast.has_value()) << text;
    EXPECT_EQ(*fast, Json::parse(text)) << text;
  }
}

// Anything beyond flat ASCII strings, and anything malformed, is left to the full parser.
TEST(CallBody, OtherShapesAreLeftToTheFullParser) {
  for (const char* text : {R"({"a":1})", R"({"a":"\n"})", R"({"a":"\u0041"})", "{\"a\":\"\xd9\x81\"}",
                           R"({"a":"x","a":"y"})", R"({"a":"x"} x)", R"({"a":"x",})", R"({"a":"x")", R"([])",
                           R"("x")", R"({"a":null})", "{\"a\":\"x\x01\"}", ""}) {
    EXPECT_FALSE(parse_flat_ascii_object(text).has_value()) << text;
  }
}
