// The session page address: percent-encoding and the same-site next path.
#include <gtest/gtest.h>

#include "kavet/build_settings.hpp"
#include "url/session.hpp"

namespace kavet::signin {
namespace {

// Encoding works byte by byte with upper-case hex: a two-byte letter becomes two escapes, and a
// NUL in the middle becomes %00 without ending the string.
TEST(PercentEncode, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"/?&=+% ", "%2F%3F%26%3D%2B%25%20"},
      {"\xD8\xB3", "%D8%B3"},  // one Persian letter, two bytes
      {std::string("a\0b", 3), "a%00b"},
      {"\x7F\xFF", "%7F%FF"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
}

// Everything up to the host is dropped without comparing the host to the panel; path, query and
// fragment stay. Leading slashes shrink to one, so "///a//b" after the host gives "/a//b" and the
// result can't name another host. A backslash or control character within that leading run gives
// "/", but further along, as in "/a\\b", it is kept.
TEST(SafeNextPath, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://panel.kavet.example/app/quenth?standalone=1&sv=1.0.0.2", "/app/quenth?standalone=1&sv=1.0.0.2"},
      {"https://panel.kavet.example", "/"},
      {"https://panel.kavet.example?x=1", "/?x=1"},
      {"https://panel.kavet.example#frag", "/#frag"},
      {"https://panel.kavet.example///a//b", "/a//b"},
      {"//evil.example/path", "/evil.example/path"},
      {"  \t https://panel.kavet.example/a \n", "/a"},
      {"\xE2\x80\x83https://h/a\xC2\xA0", "/a"},  // em space and no-break space trimmed
      {"https://h/?next=https://other.example/x", "/?next=https://other.example/x"},
      {"https://h?u=a://b", "/?u=a://b"},
      {"", "/"},
      {"panel.kavet.example", "/"},
      {"https:///x", "/x"},
      {"https://h//", "/"},
      // A browser reads these against the panel as https://evil.example/: never kept.
      {"https://panel.kavet.example/\\evil.example", "/"},
      {"https://panel.kavet.example/\\\\evil.example/x", "/"},
      {"https://panel.kavet.example/\t/evil.example", "/"},
      {"https://panel.kavet.example/\n\r\\evil.example", "/"},
      {"https://panel.kavet.example//\\evil.example", "/"},
      {"https://panel.kavet.example?\\x", "/?\\x"},
      {"https://panel.kavet.example/a\\b\t/c", "/a\\b\t/c"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(safe_next_path(in), out) << in;
}

TEST(SessionUrl, OriginTicketAndNext) {
  // The next path is encoded as a whole, so its own "?" and "&" become %3F and %26 and stay inside
  // the one next parameter.
  EXPECT_EQ(session_url("tk-1", safe_next_path("https://panel.kavet.example/app/quenth?standalone=1&sv=1.0.0.2")),
            std::string(settings::kPanelOrigin) +
                "/api/sso/session?ticket=tk-1&next=%2Fapp%2Fquenth%3Fstandalone%3D1%26sv%3D1.0.0.2");
  // A ticket can never add query parameters.
  EXPECT_EQ(session_url("https://o.example", "a&next=//evil#x", "/"),
            "https://o.example/api/sso/session?ticket=a%26next%3D%2F%2Fevil%23x&next=%2F");
}

}  // namespace
}  // namespace kavet::signin
