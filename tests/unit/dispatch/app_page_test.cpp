/*
 * Checks which windows count as the application's own page, that the gate and ready commands obey
 * only that page, and how an address is vetted before a second copy of the program is started with
 * it. Commands go through invoke_handler with a FakeWindow and a FakeApp. The start tests replace
 * the program with a shell script that writes its arguments to a file, which the test then reads.
 * Accepted addresses are built from the host of kPanelOrigin, so the tables follow the build
 * settings.
 */
#include "main/app_page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "fakes.hpp"
#include "kavet/build_settings.hpp"
#include "main/dispatcher.hpp"
#include "webshell/url.hpp"

namespace {

using namespace kavet::testing;
using webshell::Json;
using webshell::Payload;

std::string panel_host() { return webshell::url::parse(kavet::settings::kPanelOrigin)->host; }

// The lambda takes unsigned char because toupper is undefined for negative values.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

TEST(IsAppPage, Table) {
  const std::string host = panel_host();
  struct Case {
    std::string label;
    std::optional<std::string> url;  // nullopt: the webview's address cannot be read
    bool want;
  };
  // The label must be exactly "main", the scheme https and the host equal to the panel's, in any
  // letter case; port, path, query and user name do not matter. The panel host as a prefix of a
  // longer host, or inside a query, shows that the whole host is compared. With a backslash before
  // the '@', a browser ends the host there, so the text after the '@' must not be taken for it.
  const Case cases[] = {
      {"main", "https://" + host + "/app/quenth?standalone=1", true},
      {"main", "https://" + host + ":8443/other/path?q=1#frag", true},
      {"main", "https://user:pw@" + host + "/", true},
      {"main", "https://" + upper(host) + "/app/quenth", true},
      {"main", "http://" + host + "/app/quenth", false},
      {"main", "wss://" + host + "/", false},
      {"main", "https://other.example/app/quenth", false},
      {"main", "https://" + host + ".evil.example/", false},
      {"main", "https://evil.example/?" + host, false},
      // Addresses the webview writes on panel pages, and ones a browser reads with another host.
      {"main", "https://" + host + "/app/quenth?filter[status]=active&ids[]=1&p=50%&tags=a|b#/r/{id}", true},
      {"main", "https://" + host + "/a%5Eb?x=a`b", true},
      {"main", "https://evil.example\\@" + host + "/", false},
      {"main", "https://" + host + "@evil.example/", false},
      {"main", "kv-app://localhost/index.html", false},
      {"main", "about:blank", false},
      {"main", "not an address", false},
      {"main", std::nullopt, false},
      {"kavet-game", "https://" + host + "/app/quenth", false},
      {"Main", "https://" + host + "/app/quenth", false},
      {"main ", "https://" + host + "/app/quenth", false},
  };
  for (const auto& c : cases) {
    FakeWindow w(c.label, c.url.value_or(""));
    // The fake then returns an error in place of the empty address it was built with, which is a
    // different case from an empty one.
    if (!c.url) w.url_fails();
    EXPECT_EQ(kavet::is_app_page(w), c.want) << c.label << " " << c.url.value_or("<error>");
  }
}

// Runs one command and reads its answer as soon as the handler returns, so it suits commands that
// answer before returning. Without an answer the result is an empty Answer. The app and the
// catcher are locals and end with the call.
Answer run_inline(const char* command, const std::shared_ptr<FakeWindow>& w, Payload payload = Payload()) {
  FakeApp app;
  Catcher c;
  auto call = make_call(command, std::move(payload), w, &app, c);
  EXPECT_TRUE(kavet::invoke_handler(call));
  return c.now().value_or(Answer{});
}

TEST(GateAndReady, OnlyTheAppPage) {
  const std::string panel_page = "https://" + panel_host() + "/app/quenth";
  for (const char* gate : {"kavet_gate_open", "kavet_gate_show"}) {
    auto own = std::make_shared<FakeWindow>("main", panel_page);
    EXPECT_EQ(run_inline(gate, own), resolved(nullptr)) << gate;
    // Compares the whole list, so any further operation on the window, such as taking the focus,
    // would fail the test.
    EXPECT_EQ(own->calls(), std::vector<std::string>{"show"}) << gate;

    // Same address but another label: the label alone is enough for a refusal, and the window must
    // stay untouched.
    auto game = std::make_shared<FakeWindow>("kavet-game", panel_page);
    EXPECT_EQ(run_inline(gate, game), rejected("gate: not the application's own page")) << gate;
    EXPECT_TRUE(game->calls().empty()) << gate;

    auto failing = std::make_shared<FakeWindow>("main", panel_page);
    // The window's own error text has to reach the page unchanged.
    failing->fail("show", "window is gone");
    EXPECT_EQ(run_inline(gate, failing), rejected("window is gone")) << gate;
  }

  auto own = std::make_shared<FakeWindow>("main", panel_page);
  EXPECT_EQ(run_inline("kavet_app_ready", own), resolved(nullptr));
  // Unlike the gate commands, ready succeeds without asking anything of the window.
  EXPECT_TRUE(own->calls().empty());
  auto away = std::make_shared<FakeWindow>("main", "https://other.example/");
  EXPECT_EQ(run_inline("kavet_app_ready", away), rejected("ready: not the application's own page"));
}

// A stand-in for the program that writes its arguments, one a line, and then "end".
class AppWindow : public ::testing::Test {
 protected:
  // Must stay first: members are initialised in order of declaration, and the two paths below are
  // built from it.
  TempDir dir;
  std::filesystem::path exe = dir.path() / "kavet-desktop";
  std::filesystem::path record = dir.path() / "args.txt";
  // Counts requests for the program's path, which shows whether an address was refused before that
  // step.
  int exe_lookups = 0;

  void SetUp() override {
    // The script writes to a temporary name and then renames it, so the record appears complete
    // and a waiting test cannot read half of it. The first line is the number of arguments, which
    // would reveal an address split in two.
    write_script(exe, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo end; } > '" +
                          record.string() + ".tmp'\n/bin/mv '" + record.string() + ".tmp' '" + record.string() +
                          "'\n");
  }

  std::expected<void, std::string> open(const std::string& url) {
    // The program's path comes from a callback, which lets the tests supply the script. It reads
    // exe at the time of the call, so a test may change exe first.
    return kavet::open_app_window_with(url, [&]() -> std::expected<std::filesystem::path, std::string> {
      ++exe_lookups;
      return exe;
    });
  }
};

TEST_F(AppWindow, RefusedAddressesStartNothing) {
  const std::string host = panel_host();
  struct Case {
    std::string url;
    std::string want;
  };
  // "bad address" is for text that gives no usable absolute address, "foreign host refused" for
  // one that parses but is not https on the panel host. That is why plain http on the right host
  // gets the second message. In the last case the panel host and 443 are a user name and password,
  // and the real host follows the '@'.
  const Case cases[] = {
      {"/app/quenth", "bad address"},
      {"", "bad address"},
      {"https://", "bad address"},
      {"http://" + host + "/app/quenth", "foreign host refused"},
      {"https://other.example/app/quenth", "foreign host refused"},
      {"https://" + host + ".other.example/", "foreign host refused"},
      {"file:///etc/passwd", "foreign host refused"},
      {"mailto:someone@" + host, "foreign host refused"},
      // A browser reads these with the host evil.example.
      {"https://evil.example\\@" + host + "/", "foreign host refused"},
      {"https:\\\\evil.example\\" + host, "foreign host refused"},
      {"https://" + host + ":443@evil.example/", "foreign host refused"},
  };
  for (const auto& c : cases) {
    auto r = open(c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error(), c.want) << c.url;
  }
  // Neither the path lookup nor the script ran for any case.
  EXPECT_EQ(exe_lookups, 0);
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(AppWindow, SecondCopyGetsTheNormalisedAddressAsItsOnlyArgument) {
  const std::string host = panel_host();
  // Scheme and host become lower case, the default port 443 is dropped and "/app/../app/other"
  // shortens to "/app/other"; query and fragment stay.
  ASSERT_TRUE(open("HTTPS://" + upper(host) + ":443/app/../app/other?x=1#top"));
  // The copy runs as a process of its own, so its record may appear after open() has returned.
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_EQ(read_lines(record), (std::vector<std::string>{"1", "https://" + host + "/app/other?x=1#top", "end"}));
}

TEST_F(AppWindow, ArgumentThatLooksLikeAnOptionStaysOneArgument) {
  // Whatever the page sends, the copy receives one https address, never a switch.
  auto r = open("--kavet-signout");
  ASSERT_FALSE(r);
  // The text has no scheme, so it is refused as an address and does not get as far as an argument
  // list.
  EXPECT_EQ(r.error(), "bad address");
}

TEST_F(AppWindow, StartFailures) {
  const std::string url = "https://" + panel_host() + "/app/x";
  // A failed path lookup is passed on with its own text.
  auto r = kavet::open_app_window_with(
      url, []() -> std::expected<std::filesystem::path, std::string> { return std::unexpected(std::string("no exe")); });
  EXPECT_EQ(r, std::unexpected(std::string("no exe")));

  // The address is good and the path is found, but no such file exists, so the failure comes from
  // the start itself and must reach the caller as the system's error text.
  exe = dir.path() / "missing";
  r = open(url);
  EXPECT_EQ(r, std::unexpected(std::string("No such file or directory")));
}

// Goes through the real command, which takes no replacement program, so both addresses are ones
// that must be refused before a start.
TEST(OpenAppWindowCommand, ChecksComeBeforeAnyStart) {
  auto w = std::make_shared<FakeWindow>("main", "");
  EXPECT_EQ(run_inline("kavet_open_app_window", w, Payload(Json{{"url", "relative/path"}})), rejected("bad address"));
  EXPECT_EQ(run_inline("kavet_open_app_window", w, Payload(Json{{"url", "https://other.example/"}})),
            rejected("foreign host refused"));
}

}  // namespace
