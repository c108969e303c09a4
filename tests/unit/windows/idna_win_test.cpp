// Hosts through Windows' IDNA and the checks added to it, against the answers of the Linux
// build's ICU (the webview's reading); a name with a joiner is refused here.
#include <gtest/gtest.h>

#include "webshell/url.hpp"

namespace {

TEST(WindowsIdna, HostsReadAsTheBrowserReadsThem) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://\xCF\x82.example/", "xn--3xa.example"},                        // final sigma kept
      {"https://Stra\xC3\x9F" "e.example/", "xn--strae-oqa.example"},          // sharp s kept
      {"https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.example/", "xn--mgbh0fb.example"},
      {"https://EXAMPLE.COM/", "example.com"},
      {"https://a\xE3\x80\x82" "b/", "a.b"},                                    // ideographic full stop
      {"https://xn--zca.example/", "xn--zca.example"},
  };
  for (const auto& [input, host] : cases) {
    auto u = webshell::url::parse(input);
    ASSERT_TRUE(u) << input;
    EXPECT_EQ(u->host, host) << input;
  }
}

TEST(WindowsIdna, RefusesWhatTheBrowserRefusesAndNamesWithJoiners) {
  for (const char* input : {"https://1\xD9\x85.example/",                 // bidi: a label may not start with a digit
                            "https://\xD9\x85\xD8\xAB\xD8\xA7\xD9\x84.1a.example/",  // bidi name, digit-first label
                            "https://xn--a.example/", "https://a.b.c.XN--pokxncvks/", "https://xn--.example/",
                            "https://\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8C.example/"}) {  // joiner: refused here
    EXPECT_FALSE(webshell::url::parse(input)) << input;
  }
}

}  // namespace
