/*
 * Checks what the window commands do, and in which order, on fake windows that log operations as
 * text such as size(320x4320). window_ctl acts on the window it is given. open_window checks the
 * address, sanitises the label, and then either brings forward the window with that label or has
 * the app build a new one. fail() makes a named operation return an error, which shows which
 * failures reach the page and which are passed over.
 */
#include "main/windows_cmd.hpp"

#include <gtest/gtest.h>

#include <cctype>

#include "fakes.hpp"
#include "kavet/build_settings.hpp"
#include "main/dispatcher.hpp"
#include "main/page_script.hpp"
#include "main/panel_address.hpp"
#include "webshell/url.hpp"

namespace {

using namespace kavet::testing;
using webshell::Json;
using webshell::Payload;
using Calls = std::vector<std::string>;

TEST(WindowSizes, Clamps) {
  using P = std::pair<double, double>;
  using O = std::optional<double>;
  // A side that is not given becomes 1280 or 800. A given side is held on its own within 320 to
  // 7680 for the width and 240 to 4320 for the height, and fractions are kept.
  EXPECT_EQ(kavet::window_ctl_size(O{}, O{}), P(1280, 800));
  EXPECT_EQ(kavet::window_ctl_size(100.0, 10000.0), P(320, 4320));
  EXPECT_EQ(kavet::window_ctl_size(9000.0, 100.0), P(7680, 240));
  EXPECT_EQ(kavet::window_ctl_size(-5.0, 0.0), P(320, 240));
  EXPECT_EQ(kavet::window_ctl_size(1000.5, 700.25), P(1000.5, 700.25));
  EXPECT_EQ(kavet::window_ctl_size(320.0, 240.0), P(320, 240));

  // The defaults and upper limits are the same, but the lower limits are 480 and 360: a width of
  // 400 is raised here, while window_ctl_size would keep it.
  EXPECT_EQ(kavet::panel_window_size(O{}, O{}), P(1280, 800));
  EXPECT_EQ(kavet::panel_window_size(100.0, 100.0), P(480, 360));
  EXPECT_EQ(kavet::panel_window_size(400.0, 5000.0), P(480, 4320));
  EXPECT_EQ(kavet::panel_window_size(8000.0, 359.9), P(7680, 360));
  EXPECT_EQ(kavet::panel_window_size(480.0, 360.0), P(480, 360));
}

TEST(WindowLabel, Sanitiser) {
  const std::string sixty(60, 'a');
  // ASCII letters, digits, dash and underscore are kept, the rest is dropped, and an empty result
  // becomes kavet-game. The limit of 48 applies after the dropping: of 47 b followed by "!!cd",
  // the marks vanish, c is the 48th character, and d is cut.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "kavet-game"},
      {"", "kavet-game"},
      {"!@# $%.", "kavet-game"},
      {"kavet battle!one", "kavetbattleone"},
      {"kavet-battle-1_x", "kavet-battle-1_x"},
      {sixty, std::string(48, 'a')},
      {std::string(47, 'b') + "!!cd", std::string(47, 'b') + "c"},
      {"بازیgame", "game"},
      {"main", "main"},
      {"../x/y", "xy"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(kavet::sanitize_window_label(in), want) << in.value_or("<none>");
}

TEST(WindowCtl, Ops) {
  using O = std::optional<double>;
  struct Case {
    std::string op;
    O width, height;
    Calls want_calls;
    // Defaults to success, so only the failing rows spell it out.
    std::expected<void, std::string> want = {};
  };
  const std::string unknown = "kavet_window_ctl: unknown op";
  // size first leaves full screen and the maximised state, then resizes, and centres last, since
  // the centred position depends on the new size. Ops other than size ignore width and height.
  // Names match exactly, and an unknown one touches nothing.
  const Case cases[] = {
      {"size", 100.0, 10000.0, {"fullscreen(off)", "unmaximize", "size(320x4320)", "center"}},
      {"size", O{}, O{}, {"fullscreen(off)", "unmaximize", "size(1280x800)", "center"}},
      {"close", 5.0, 5.0, {"close"}},
      {"front", O{}, O{}, {"show", "set_focus"}},
      {"framed", O{}, O{}, {"decorations(on)"}},
      {"frameless", O{}, O{}, {"decorations(off)"}},
      {"maximize", O{}, O{}, {"maximize"}},
      {"fullscreen", O{}, O{}, {"fullscreen(on)"}},
      {"Size", O{}, O{}, {}, std::unexpected(unknown)},
      {" size", O{}, O{}, {}, std::unexpected(unknown)},
      {"", O{}, O{}, {}, std::unexpected(unknown)},
      {"maximise", O{}, O{}, {}, std::unexpected(unknown)},
  };
  for (const auto& c : cases) {
    // A new window for each case keeps the log of one op out of the next comparison.
    FakeWindow w("main", "");
    EXPECT_EQ(kavet::window_ctl(w, {c.op, c.width, c.height}), c.want) << c.op;
    EXPECT_EQ(w.calls(), c.want_calls) << c.op;
  }
}

TEST(WindowCtl, WhichErrorsReachThePage) {
  {
    FakeWindow w("main", "");
    // Leaving full screen, unmaximizing and centring are best effort: their errors are dropped,
    // and only the resize decides the answer.
    w.fail("fullscreen(off)", "no");
    w.fail("unmaximize", "no");
    w.fail("center", "no");
    EXPECT_TRUE(kavet::window_ctl(w, {"size", {}, {}}));
  }
  {
    FakeWindow w("main", "");
    w.fail("size(1280x800)", "cannot resize");
    EXPECT_EQ(kavet::window_ctl(w, {"size", {}, {}}), std::unexpected(std::string("cannot resize")));
    EXPECT_EQ(w.calls(), (Calls{"fullscreen(off)", "unmaximize", "size(1280x800)"}));  // not centred
  }
  {
    FakeWindow w("main", "");
    w.fail("show", "hidden");
    EXPECT_TRUE(kavet::window_ctl(w, {"front", {}, {}}));
    // The failure planted on show is still in force here, yet the answer is the error of
    // set_focus.
    w.fail("set_focus", "no focus");
    EXPECT_EQ(kavet::window_ctl(w, {"front", {}, {}}), std::unexpected(std::string("no focus")));
  }
  for (const char* op : {"close", "framed", "maximize", "fullscreen"}) {
    FakeWindow w("main", "");
    // All four failures are planted on each window, but an op can only meet the one it triggers;
    // framed, for instance, meets decorations(on).
    for (const char* name : {"close", "decorations(on)", "maximize", "fullscreen(on)"}) w.fail(name, "refused");
    EXPECT_EQ(kavet::window_ctl(w, {op, {}, {}}), std::unexpected(std::string("refused"))) << op;
  }
}

class OpenWindow : public ::testing::Test {
 protected:
  FakeApp app;
  // Taken from the build setting, so the tests hold for whichever panel origin is built in.
  std::string host = webshell::url::parse(kavet::settings::kPanelOrigin)->host;
  std::string page = "https://" + host + "/app/game?id=7";

  // The fields are filled in the order url, width, height, label, title. Those left out count as
  // not given, so open({page}) asks for the default size, label and title.
  std::expected<void, std::string> open(kavet::OpenWindowArgs a) { return kavet::open_window(app, a); }
};

TEST_F(OpenWindow, RefusedAddresses) {
  // The address has to be absolute, use https and have exactly the panel's host. A relative
  // address does not parse and is therefore bad, not foreign. The panel's host followed by more,
  // as in the third case, shows that comparing the beginning is not enough.
  const std::pair<std::string, std::string> cases[] = {
      {"http://" + host + "/app/game", "kavet_open_window: foreign host refused"},
      {"https://other.example/app/game", "kavet_open_window: foreign host refused"},
      {"https://" + host + ".other.example/", "kavet_open_window: foreign host refused"},
      {"kv-app://localhost/index.html", "kavet_open_window: foreign host refused"},
      {"/app/game", "kavet_open_window: bad address"},
      {"not an address", "kavet_open_window: bad address"},
  };
  for (const auto& [url, want] : cases) {
    EXPECT_EQ(open({url}), std::unexpected(want)) << url;
  }
  EXPECT_TRUE(app.built().empty());
}

TEST_F(OpenWindow, NewPanelWindow) {
  std::string upper_host = host;
  for (auto& ch : upper_host) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Parsing lowers the case of scheme and host, drops the default port 443 and resolves the "./",
  // so the window is built with an address equal to page.
  const std::string upper_page = "HTTPS://" + upper_host + ":443/app/./game?id=7";
  ASSERT_TRUE(open({upper_page, 100.0, std::nullopt, std::nullopt, std::nullopt}));
  auto built = app.built();
  ASSERT_EQ(built.size(), 1u);
  const auto& cfg = built[0];
  EXPECT_EQ(cfg.label, "kavet-game");
  EXPECT_EQ(cfg.url, page);
  EXPECT_EQ(cfg.title, "کاوت");
  // The width of 100 is raised to the panel minimum, and the height that was not given takes its
  // default.
  EXPECT_EQ(cfg.width, 480);
  EXPECT_EQ(cfg.height, 800);
  EXPECT_FALSE(cfg.min_size.has_value());
  EXPECT_TRUE(cfg.focused);
  // The script is made from the built-in panel address in its parsed form, not from the address
  // that was asked for.
  EXPECT_EQ(cfg.init_script,
            kavet::panel_window_script(webshell::url::parse(kavet::builtin_panel_address())->href()));
  // Focus is requested once more, by a call on the finished window.
  EXPECT_EQ(app.fake("kavet-game")->calls(), Calls{"set_focus"});

  ASSERT_TRUE(open({page, 9000.0, 9000.0, "private-1", ""}));
  built = app.built();
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1].label, "private-1");
  EXPECT_EQ(built[1].title, "");  // an empty title stays empty
  EXPECT_EQ(built[1].width, 7680);
  EXPECT_EQ(built[1].height, 4320);
}

TEST_F(OpenWindow, ExistingLabelIsOnlyBroughtForward) {
  ASSERT_TRUE(open({page}));
  // The new address, size and title are dropped: the window that has the label is only shown and
  // focused. The first set_focus in the log below comes from the build.
  ASSERT_TRUE(open({"https://" + host + "/elsewhere", 600.0, 600.0, "kavet-game", "Other"}));
  EXPECT_EQ(app.built().size(), 1u);
  EXPECT_EQ(app.fake("kavet-game")->calls(), (Calls{"set_focus", "show", "set_focus"}));

  // The sanitised label is what is looked up; the main window counts too.
  auto main_window = app.add_window("main", page);
  main_window->fail("show", "ignored");
  main_window->fail("set_focus", "ignored");
  // "m a i n!" is sanitised to main and so finds the main window. Unlike the front op of
  // window_ctl, a failed set_focus is not reported here.
  EXPECT_TRUE(open({page, {}, {}, "m a i n!", {}}));
  EXPECT_EQ(main_window->calls(), (Calls{"show", "set_focus"}));
  EXPECT_EQ(app.built().size(), 1u);
}

TEST_F(OpenWindow, BuildFailure) {
  // The app's own text has to reach the caller unchanged.
  app.fail_builds("label already in use");
  EXPECT_EQ(open({page}), std::unexpected(std::string("label already in use")));
}

TEST_F(OpenWindow, ThroughTheDispatcher) {
  Catcher c;
  // The command needs no calling window, so null is passed. The null width counts as not given and
  // becomes 1280.
  auto call = make_call("kavet_open_window",
                        Payload(Json{{"url", page}, {"label", "kavet-battle-9"}, {"width", nullptr}, {"title", "T"}}),
                        nullptr, &app, c);
  ASSERT_TRUE(kavet::invoke_handler(call));
  // The wait has to come before built() is read, since the answer is sent after the window was
  // built.
  EXPECT_EQ(c.wait(), resolved(nullptr));
  auto built = app.built();
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0].label, "kavet-battle-9");
  EXPECT_EQ(built[0].title, "T");
  EXPECT_EQ(built[0].width, 1280);
}

}  // namespace
