// The signed-out watchers against a stand-in window and a private sign-in directory.
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include <glib.h>

#include "fakes.hpp"
#include "main/panel_address.hpp"
#include "signin/watchers.hpp"
#include "webshell/main_thread.hpp"

namespace kavet {
namespace {

using namespace signin_app_testing;
using Calls = std::vector<std::string>;

const std::string kPanel = "https://panel.kavet.example/app/quenth/other?x=1";

class Watchers : public ::testing::Test {
 protected:
  void SetUp() override { LAST_SEEN.exchange(0); }
  void stamp(std::int64_t v) { write_file(dir_.path() / "signed-out-at", std::to_string(v) + "\n"); }

  TempDir dir_;
  ScopedEnv env_{"KAVET_SIGNIN_DIR", dir_.path().string()};
  std::shared_ptr<FakeWindow> win_ = std::make_shared<FakeWindow>("main", builtin_panel_address());
};

TEST_F(Watchers, ActsOnceOnEachNewerStampAndNeverOnAnOlderOrEqualOne) {
  // No stamp file reads as 0, which never acts.
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  EXPECT_EQ(win_->calls(), Calls{});

  LAST_SEEN.exchange(1000);
  stamp(1000);
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  stamp(999);
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  EXPECT_EQ(win_->calls(), Calls{});

  stamp(1001);
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  // The watcher's own panel address, not the built-in one.
  EXPECT_EQ(win_->calls(), (Calls{"clear", "navigate " + kPanel}));
  EXPECT_EQ(LAST_SEEN.load(), 1001);
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  EXPECT_EQ(win_->calls().size(), 2u);
}

TEST_F(Watchers, TellsTheCallerWhenTheWindowIsGone) {
  win_->close_now();
  EXPECT_FALSE(check_signed_out_elsewhere(*win_, kPanel));  // nothing to do: the address query
  stamp(5);
  EXPECT_FALSE(check_signed_out_elsewhere(*win_, kPanel));  // acting: the navigation fails
  EXPECT_EQ(LAST_SEEN.load(), 5);
}

TEST_F(Watchers, AFailedClearStillNavigatesAndAnUnparsablePanelAddressOnlyClears) {
  win_->fail("clear");
  stamp(7);
  EXPECT_TRUE(check_signed_out_elsewhere(*win_, kPanel));
  EXPECT_EQ(win_->calls(), (Calls{"clear", "navigate " + kPanel}));

  auto other = std::make_shared<FakeWindow>("main", builtin_panel_address());
  stamp(8);
  EXPECT_TRUE(check_signed_out_elsewhere(*other, "not an address"));
  EXPECT_EQ(other->calls(), Calls{"clear"});
}

TEST_F(Watchers, OnlyGainingTheFocusRunsTheCheck) {
  stamp(42);
  std::weak_ptr<webshell::Window> weak = win_;
  window_event_handler(weak, kPanel, {webshell::WindowEventKind::FocusLost});
  window_event_handler(weak, kPanel, {webshell::WindowEventKind::Destroyed});
  EXPECT_EQ(win_->calls(), Calls{});
  window_event_handler(weak, kPanel, {webshell::WindowEventKind::FocusGained});
  EXPECT_EQ(win_->calls(), (Calls{"clear", "navigate " + kPanel}));

  std::weak_ptr<webshell::Window> expired;
  {
    auto gone = std::make_shared<FakeWindow>("main", builtin_panel_address());
    expired = gone;
  }
  stamp(43);
  window_event_handler(expired, kPanel, {webshell::WindowEventKind::FocusGained});  // no crash
  EXPECT_EQ(LAST_SEEN.load(), 42);
}

TEST_F(Watchers, TheLoopEndsAtItsFirstCheckAfterTheWindowIsClosed) {
  auto done = std::async(std::launch::async, [w = win_] { signout_watch_loop(w, kPanel); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  win_->close_now();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(Watchers, NothingIsInstalledWhileSharedSignInIsOff) {
  FakeApp app;
  ScopedEnv off("KAVET_SHARED_SIGNIN", " 0 ");
  EXPECT_TRUE(install_signout_watchers(app, win_, kPanel));
  EXPECT_EQ(win_->handler_count(), 0u);
  stamp(99);
  std::this_thread::sleep_for(std::chrono::milliseconds(1800));
  EXPECT_EQ(win_->calls(), Calls{});
}

TEST_F(Watchers, WhenOnTheFocusReactionAndTheThreadAreInstalled) {
  FakeApp app;
  ScopedEnv on("KAVET_SHARED_SIGNIN", std::nullopt);
  EXPECT_TRUE(install_signout_watchers(app, win_, kPanel));
  EXPECT_EQ(win_->handler_count(), 1u);
  stamp(100);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (win_->calls().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(win_->calls(), (Calls{"clear", "navigate " + kPanel}));
  win_->close_now();  // lets the detached thread end at its next check
}

// A stand-in window whose address query, clearing and navigation run on a real GLib main
// loop through the framework's main-thread call, as the GTK windows' do.
class MainLoopWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  std::expected<std::string, std::string> current_url() override {
    return webshell::MainThread::call([this] { return FakeWindow::current_url(); });
  }
  webshell::Status clear_all_browsing_data() override {
    return webshell::MainThread::call([this] { return FakeWindow::clear_all_browsing_data(); });
  }
  webshell::Status navigate(const std::string& url) override {
    return webshell::MainThread::call([this, url] { return FakeWindow::navigate(url); });
  }
};

// The main loop stalls for longer than the framework's wait (a state read on a slow Secret
// Service runs on it): the watcher's query gets no answer in time, yet the window is there,
// so the watcher goes on and acts on a sign-out stamped after the stall.
TEST_F(Watchers, AMainLoopStallLongerThanTheWaitOnlyDelaysTheWatcher) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::thread main_loop([loop] {
    webshell::MainThread::set_current();
    g_main_loop_run(loop);
  });
  auto win = std::make_shared<MainLoopWindow>("main", builtin_panel_address());
  auto watcher = std::async(std::launch::async, [win] { signout_watch_loop(win, kPanel); });

  const auto stall = webshell::MainThread::kCallWait + std::chrono::seconds(4);
  webshell::MainThread::invoke([stall] { std::this_thread::sleep_for(stall); });
  std::this_thread::sleep_for(stall + std::chrono::milliseconds(500));
  EXPECT_EQ(watcher.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the watcher ended";

  stamp(7);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (win->calls().size() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(win->calls(), (Calls{"clear", "navigate " + kPanel}));

  // A window that is really gone still ends it.
  win->close_now();
  EXPECT_EQ(watcher.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  g_main_loop_quit(loop);
  main_loop.join();
  g_main_loop_unref(loop);
}

}  // namespace
}  // namespace kavet
