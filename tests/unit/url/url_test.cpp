#include <gtest/gtest.h>

#include "webshell/url.hpp"

namespace {

using webshell::url::parse;

struct Accepted {
  const char* input;
  const char* href;
  const char* host;
};

class UrlAccepted : public ::testing::TestWithParam<Accepted> {};

TEST_P(UrlAccepted, SerialisesAsABrowserDoes) {
  const auto& c = GetParam();
  auto u = parse(c.input);
  ASSERT_TRUE(u.has_value()) << c.input;
  EXPECT_EQ(u->href(), c.href) << c.input;
  EXPECT_EQ(u->host, c.host) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlAccepted,
    ::testing::Values(
        Accepted{"HTTPS://PANEL.Kavet.EXAMPLE/App?X=1", "https://panel.kavet.example/App?X=1", "panel.kavet.example"},
        Accepted{"https://BÜCHER.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        Accepted{"https://b%C3%BCcher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        Accepted{"https://panel%2Ekavet.example/", "https://panel.kavet.example/", "panel.kavet.example"},
        Accepted{"https://xn--bcher-kva.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        Accepted{"https://a.example:443/", "https://a.example/", "a.example"},
        Accepted{"https://a.example:0443/", "https://a.example/", "a.example"},
        Accepted{"http://a.example:80/x", "http://a.example/x", "a.example"},
        Accepted{"ws://a.example:80/", "ws://a.example/", "a.example"},
        Accepted{"wss://a.example:443/", "wss://a.example/", "a.example"},
        Accepted{"ftp://a.example:21/", "ftp://a.example/", "a.example"},
        Accepted{"http://a.example:443/", "http://a.example:443/", "a.example"},
        Accepted{"https://a.example:8443", "https://a.example:8443/", "a.example"},
        Accepted{"https://a.example:/", "https://a.example/", "a.example"},
        Accepted{"https://a.example", "https://a.example/", "a.example"},
        Accepted{"https://a.example?q", "https://a.example/?q", "a.example"},
        Accepted{"https://a.example/a/./b/../c", "https://a.example/a/c", "a.example"},
        Accepted{"https://a.example/a/b/..", "https://a.example/a/", "a.example"},
        Accepted{"https://a.example/../../x", "https://a.example/x", "a.example"},
        Accepted{"https://a.example/a/%2e%2E/b/%2e", "https://a.example/b/", "a.example"},
        Accepted{"https://a.example/p%41th?q=1&r=%5a#frag?x", "https://a.example/p%41th?q=1&r=%5a#frag?x",
                 "a.example"},
        Accepted{"https://a.example/ä?ä#ä", "https://a.example/%C3%A4?%C3%A4#%C3%A4", "a.example"},
        Accepted{"https://a.example/?it's", "https://a.example/?it%27s", "a.example"},
        Accepted{"https://user:pa:ss@a.example/", "https://user:pa%3Ass@a.example/", "a.example"},
        Accepted{"https://user@a.example/", "https://user@a.example/", "a.example"},
        Accepted{"https://@a.example/", "https://a.example/", "a.example"},
        Accepted{"https://panel.kavet.example:80@evil.example/", "https://panel.kavet.example:80@evil.example/",
                 "evil.example"},
        Accepted{"https://evil.example#@panel.kavet.example", "https://evil.example/#@panel.kavet.example",
                 "evil.example"},
        Accepted{"http://127.0.0.1:8080/", "http://127.0.0.1:8080/", "127.0.0.1"},
        Accepted{"http://[::1]/", "http://[::1]/", "[::1]"},
        Accepted{"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]"},
        Accepted{"http://[0:0:0:0:0:ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]"},
        Accepted{"http://[1:0:1:0:1:0:1:0]/", "http://[1:0:1:0:1:0:1:0]/", "[1:0:1:0:1:0:1:0]"},
        Accepted{"kv-app://localhost/index.html", "kv-app://localhost/index.html", "localhost"},
        Accepted{"foo://Host/a/../b", "foo://Host/b", "Host"},
        Accepted{"mailto:someone@a.example", "mailto:someone@a.example", ""},
        Accepted{"file:///etc/hosts", "file:///etc/hosts", ""},
        Accepted{"file://localhost/etc/hosts", "file:///etc/hosts", ""},
        // Inputs where a naive reader finds another host than a browser does.
        Accepted{"https://evil.example\\@panel.kavet.example/", "https://evil.example/@panel.kavet.example/",
                 "evil.example"},
        Accepted{"https://panel.kavet.example\\@evil.example/", "https://panel.kavet.example/@evil.example/",
                 "panel.kavet.example"},
        Accepted{"https:\\\\evil.example/", "https://evil.example/", "evil.example"},
        Accepted{"https://a.example/x\\y", "https://a.example/x/y", "a.example"},
        Accepted{"https://pan\tel.kavet.exa\nmple/\r", "https://panel.kavet.example/", "panel.kavet.example"},
        Accepted{" \x01https://a.example/\x1f ", "https://a.example/", "a.example"},
        Accepted{"https:evil.example", "https://evil.example/", "evil.example"},
        Accepted{"https:/evil.example", "https://evil.example/", "evil.example"},
        Accepted{"https:///evil.example/", "https://evil.example/", "evil.example"},
        Accepted{"https:////evil.example/", "https://evil.example/", "evil.example"},
        Accepted{"wss:evil.example", "wss://evil.example/", "evil.example"},
        Accepted{"https://a@b@c.example/", "https://a%40b@c.example/", "c.example"},
        Accepted{"https://0x7f.1/", "https://127.0.0.1/", "127.0.0.1"},
        Accepted{"https://2130706433/", "https://127.0.0.1/", "127.0.0.1"},
        Accepted{"https://127.0.0.01/", "https://127.0.0.1/", "127.0.0.1"},
        Accepted{"https://1.2.3.4./", "https://1.2.3.4/", "1.2.3.4"},
        Accepted{"https://%31%32%37.0.0.1/", "https://127.0.0.1/", "127.0.0.1"},
        Accepted{"https://\uFF11\uFF12\uFF17.\uFF10.\uFF10.\uFF11/", "https://127.0.0.1/", "127.0.0.1"},
        Accepted{"https://a.example/\x7f", "https://a.example/%7F", "a.example"},
        // The host a%22b reads back: the serialised host keeps its quote.
        Accepted{"https://a%22b.kavet.example/", "https://a\"b.kavet.example/", "a\"b.kavet.example"},
        // Addresses the webview itself writes on panel pages.
        Accepted{"https://panel.kavet.example/app/quenth?filter[status]=active",
                 "https://panel.kavet.example/app/quenth?filter[status]=active", "panel.kavet.example"},
        Accepted{"https://panel.kavet.example/app/quenth?ids[]=1&p=50%&tags=a|b&x=a`b",
                 "https://panel.kavet.example/app/quenth?ids[]=1&p=50%&tags=a|b&x=a`b", "panel.kavet.example"},
        Accepted{"https://panel.kavet.example/a^b#/route/{id}", "https://panel.kavet.example/a^b#/route/{id}",
                 "panel.kavet.example"},
        Accepted{"https://panel.kavet.example/a{b}`c\"d", "https://panel.kavet.example/a%7Bb%7D%60c%22d",
                 "panel.kavet.example"}));

TEST(Url, Components) {
  auto u = parse("HTTPS://Ann:Secret@Panel.Kavet.Example:8443/a/b?x=1#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "Ann");
  EXPECT_EQ(u->password, "Secret");
  EXPECT_TRUE(u->has_host);
  EXPECT_EQ(u->host, "panel.kavet.example");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "x=1");
  EXPECT_EQ(u->fragment, "top");
  EXPECT_EQ(u->origin(), "https://panel.kavet.example:8443");

  auto plain = parse("https://a.example/");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->port.has_value());
  EXPECT_FALSE(plain->query.has_value());
  EXPECT_FALSE(plain->fragment.has_value());
  EXPECT_EQ(plain->origin(), "https://a.example");
  // An empty query or fragment is kept as present, as a browser keeps "?" and "#".
  auto empty = parse("https://a.example/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->query, "");
  EXPECT_EQ(empty->fragment, "");
  EXPECT_EQ(empty->href(), "https://a.example/?#");

  EXPECT_EQ(parse("kv-app://localhost/")->origin(), "null");
  EXPECT_EQ(parse("file:///x")->origin(), "null");
}

class UrlRejected : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlRejected, FailsClosed) { EXPECT_FALSE(parse(GetParam()).has_value()) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(
    Table, UrlRejected,
    ::testing::Values(
        "", " ", "//a.example/", "/path", "path?x", "?q", "#f", "1https://a.example/", "https://",
        "https:///", "https://@a.example@/", "https://a b.example/", "https://a%20b.example/",
        "https://a%00b.example/", "https://a%3Cb.example/", "https://a%2Fb.example/", "https://a%25b.example/",
        "https://a%zzb.example/", "https://%FF.example/", "https://a.example:65536/", "https://a.example:12a/",
        "https://a.0x/", "https://1.2.3.4.5/", "https://256.0.0.1/", "https://0x100000000/", "https://[v1.x]/",
        "https://[::1/", "https://[::1]x/", "https://xn--a.example/", "https://a\xE2\x80\x8D.example/",
        "https://\xD7\x90" "a.example/", "https://\xC2\xAD/", "file://host:80/x", "file://u@host/x",
        "https://a.example:443a/", "https://a.example:80@evil.example:443x/",
        // Not UTF-8: no browser ever holds such text.
        "https://a.example/\xC3", "https://a.example/\xED\xA0\x80"));

// Every printable ASCII character in the path, the query and the fragment of a panel address, as
// typed and as a browser writes it back: the address parses, keeps the panel's host and its own
// serialisation reads back unchanged.
TEST(Url, PanelAddressesWithEveryPrintableCharacter) {
  const std::string base = "https://panel.kavet.example/app/quenth";
  for (char c = 0x20; c < 0x7F; ++c) {
    for (const std::string& input :
         {base + "/a" + c + "b", base + "?x=a" + c + "b&sv=1", base + "#/r/a" + c + "b", base + "?q=" + c + "#" + c}) {
      auto u = parse(input);
      if (!u) {
        ADD_FAILURE() << "refused: " << input;
        continue;
      }
      // "#" and "?" end a part early and "\\" is a slash in a special URL, but none of them can
      // move the reading off the panel's host.
      EXPECT_EQ(u->host, "panel.kavet.example") << input;
      auto again = parse(u->href());
      EXPECT_TRUE(again && again->href() == u->href()) << input << " -> " << u->href();
    }
  }
}

TEST(Url, SerialisationReadsBack) {
  for (const char* input :
       {"https://a%22b.kavet.example/", "https://x/%zz?%zz#%zz", "https://[::ffff:1.2.3.4]:0/", "http://0x.0x.0/",
        "https://user:p@ss:w@h.example/a/../b/./c?#", "file:///C|/x/../../y", "file://localhost//a//b",
        "sc://h/a/../b?c#d", "sc:/.//x", "sc:/a/..//x", "mailto:a@b.example?subject=x y", "kv-app://localhost/",
        "https://\u00DF.example/", "https://\uFF21\uFF22.example/"}) {
    auto u = parse(input);
    ASSERT_TRUE(u) << input;
    auto again = parse(u->href());
    ASSERT_TRUE(again) << u->href();
    EXPECT_EQ(again->href(), u->href()) << input;
    EXPECT_EQ(again->host, u->host) << input;
  }
}

}  // namespace
