/*
 * Pins the two small pattern languages behind the access rules: globs for window labels and URL
 * patterns for page origins. Both are compiled first, which may fail with an error, and are then
 * matched against a whole label or a parsed address. The tests cover what matches, how a URL
 * pattern is normalised, and which syntax is refused instead of being read in some looser way.
 */
#include <gtest/gtest.h>

#include "webshell/acl.hpp"

namespace {

using webshell::acl::Glob;
using webshell::acl::UrlPattern;

// A star stands for any run of characters, the empty one included, so "kavet-battle-*" takes
// "kavet-battle-" but not "kavet-battle". For "a*a" one letter cannot serve as both ends. "*-x" on
// "a-x-x" needs the star to take "a-x", so a matcher that settles for the first "-x" would get it
// wrong.
TEST(Glob, MatchesWholeLabelCaseSensitively) {
  struct Case {
    const char* glob;
    const char* label;
    bool match;
  };
  for (auto c : {Case{"main", "main", true}, Case{"main", "Main", false}, Case{"main", "main2", false},
                 Case{"main", "xmain", false}, Case{"kavet-battle-*", "kavet-battle-", true},
                 Case{"kavet-battle-*", "kavet-battle-7", true}, Case{"kavet-battle-*", "kavet-battle", false},
                 Case{"kavet-battle-*", "x-kavet-battle-7", false}, Case{"private-*", "private-x", true},
                 Case{"private-*", "Private-x", false}, Case{"*", "", true}, Case{"a*b*c", "abc", true},
                 Case{"a*b*c", "aXbYbZc", true}, Case{"a*b*c", "acb", false}, Case{"a*a", "a", false},
                 Case{"*-x", "a-x-x", true}}) {
    auto g = Glob::compile(c.glob);
    ASSERT_TRUE(g) << c.glob;
    EXPECT_EQ(g->matches(c.label), c.match) << c.glob << " vs " << c.label;
    // The source text is kept unchanged; the command table test reads the window globs back
    // through it.
    EXPECT_EQ(g->source(), c.glob);
  }
}

// Refused and not taken literally, since a glob like "kavet-?" would otherwise match no real label
// without anyone noticing.
TEST(Glob, OtherGlobSyntaxFailsToCompile) {
  for (const char* bad : {"", "kavet-?", "main[0-9]", "{a,b}", "a\\*"}) EXPECT_FALSE(Glob::compile(bad)) << bad;
}

// Parts left out become "*", except the port: an empty port means the scheme's default and nothing
// else. That is why 443 is written away for https while 8443 stays.
TEST(UrlPattern, CanonicalComponents) {
  auto p = UrlPattern::compile("HTTPS://Panel.Kavet.Example");
  ASSERT_TRUE(p);
  const auto& c = p->components();
  EXPECT_EQ(c.protocol, "https");
  EXPECT_EQ(c.username, "*");
  EXPECT_EQ(c.password, "*");
  EXPECT_EQ(c.hostname, "panel.kavet.example");
  EXPECT_EQ(c.port, "");
  EXPECT_EQ(c.pathname, "*");
  EXPECT_EQ(c.search, "*");
  EXPECT_EQ(c.hash, "*");
  EXPECT_EQ(UrlPattern::compile("https://h.example:443/")->components().port, "");
  EXPECT_EQ(UrlPattern::compile("https://h.example:8443/")->components().port, "8443");
  // An empty query counts as left out, so it does not restrict the match.
  EXPECT_EQ(UrlPattern::compile("https://h.example/?#")->components().search, "*");
  // The host is stored in its ASCII form, the form a parsed address has too.
  EXPECT_EQ(UrlPattern::compile("https://BÜCHER.example")->components().hostname, "xn--bcher-kva.example");
}

// The address is parsed before it is compared, so case, a default port, a leading space or a tab
// inside the host make no difference, while a trailing dot makes another host.
TEST(UrlPattern, Matching) {
  struct Case {
    const char* pattern;
    const char* address;
    bool match;
  };
  // In a host "*." spans several labels, as in a.b.kavet.example, but the dot itself must be
  // there, so evilkavet.example fails. A bare "/" before a query does not pin the path: "/?a=*"
  // also takes "/x?a=1".
  for (auto c : {
           Case{"https://panel.kavet.example", "https://panel.kavet.example/", true},
           Case{"https://panel.kavet.example", "https://PANEL.kavet.example/app/quenth?standalone=1#x", true},
           Case{"https://panel.kavet.example", "https://panel.kavet.example:443/", true},
           Case{"https://panel.kavet.example", "https://user:pw@panel.kavet.example/", true},
           Case{"https://panel.kavet.example", "https://panel.kavet.example:8443/", false},
           Case{"https://panel.kavet.example", "http://panel.kavet.example/", false},
           Case{"https://panel.kavet.example", "https://panel.kavet.example.evil.example/", false},
           Case{"https://panel.kavet.example", "https://evil.example/?https://panel.kavet.example", false},
           // A browser reads "\\" as "/": the first is the panel's own page, the others are not.
           Case{"https://panel.kavet.example", "https://panel.kavet.example\\@evil.example/", true},
           Case{"https://panel.kavet.example", "https://evil.example\\@panel.kavet.example/", false},
           Case{"https://panel.kavet.example", "https:\\\\evil.example\\panel.kavet.example", false},
           Case{"https://panel.kavet.example", "https://panel.kavet.example@evil.example/", false},
           Case{"https://panel.kavet.example", " https://pan\tel.kavet.example/?ids[]=1|2", true},
           Case{"https://panel.kavet.example", "https://panel.kavet.example./", false},
           Case{"https://*.kavet.example", "https://a.kavet.example/", true},
           Case{"https://*.kavet.example", "https://a.b.kavet.example/x", true},
           Case{"https://*.kavet.example", "https://kavet.example/", false},
           Case{"https://*.kavet.example", "https://evilkavet.example/", false},
           Case{"https://*.kavet.example", "https://a.kavet.example.evil.example/", false},
           Case{"https://*.kavet.example", "https://a.kavet.example:444/", false},
           Case{"https://*.kavet.example", "wss://a.kavet.example/", false},
           Case{"https://*.kavet.example", "not a url", false},
           Case{"https://h.example/app/*", "https://h.example/app/x", true},
           Case{"https://h.example/app/*", "https://h.example/other", false},
           Case{"https://h.example/?a=*", "https://h.example/x?a=1", true},
           Case{"https://h.example/?a=*", "https://h.example/x?b=1", false},
           Case{"https://h.example/#top", "https://h.example/#top", true},
           Case{"https://h.example/#top", "https://h.example/", false},
           Case{"https://h.example:*", "https://h.example:1234/", true},
           Case{"*://h.example", "wss://h.example/", true},
           Case{"https://ann@h.example", "https://ann@h.example/", true},
           Case{"https://ann@h.example", "https://bob@h.example/", false},
       }) {
    auto p = UrlPattern::compile(c.pattern);
    ASSERT_TRUE(p) << c.pattern << ": " << p.error();
    EXPECT_EQ(p->matches(std::string_view(c.address)), c.match) << c.pattern << " vs " << c.address;
  }
}

// Covers malformed addresses, such as port 70000 above the limit of 65535, and pattern syntax that
// is not supported, such as groups and ":id". A non-ASCII host compiles without a wildcard, as
// above, but not beside one.
TEST(UrlPattern, OtherSyntaxFailsToCompile) {
  for (const char* bad : {"", "panel.kavet.example", "https:panel.kavet.example", "https://", "https://:443",
                          "https://h.example/:id", "https://h.example/(a|b)", "https://{a,b}.example",
                          "https://h.example/*?", "https://h.example/a+", "https://h\\.example", "https://[::1]",
                          "https://h.example:8x", "https://h.example:70000", "https://*.büch.example",
                          "https://a b.example", "ht_tps://h.example"})
    EXPECT_FALSE(UrlPattern::compile(bad)) << bad;
}

}  // namespace
