// The sign-in commands and the start-up hand-off where no keyring and no server are needed:
// the app-page rule, the off switch, a held device lock.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "main/panel_address.hpp"
#include "signin/commands.hpp"
#include "signin/handoff.hpp"
#include "signin/watchers.hpp"

namespace kavet {
namespace {

using namespace signin_app_testing;
using Calls = std::vector<std::string>;
namespace fs = std::filesystem;

class SigninCommands : public ::testing::Test {
 protected:
  void SetUp() override { LAST_SEEN.exchange(0); }
  void stamp(std::int64_t v) { write_file(dir_.path() / "signed-out-at", std::to_string(v) + "\n"); }
  // A fresh lock file of another live app; the 3 s wait then ends in "busy".
  void hold_lock() { write_file(dir_.path() / "device.lock", "1\n"); }

  TempDir dir_;
  ScopedEnv env_{"KAVET_SIGNIN_DIR", dir_.path().string()};
  ScopedEnv on_{"KAVET_SHARED_SIGNIN", std::nullopt};
  FakeApp app_;
};

TEST_F(SigninCommands, AWindowThatIsNotTheAppPageGetsNoAndStartsNoJob) {
  const std::string panel_other_path = "https://panel.kavet.example/elsewhere";
  std::vector<std::shared_ptr<FakeWindow>> callers = {
      std::make_shared<FakeWindow>("kavet-game", builtin_panel_address()),  // not labelled main
      std::make_shared<FakeWindow>("main", "https://www.kavet.example/app/quenth"),
      std::make_shared<FakeWindow>("main", "http://panel.kavet.example/app/quenth"),
      std::make_shared<FakeWindow>("main", "kv-app://localhost/index.html"),
  };
  for (auto& w : callers) {
    SCOPED_TRACE(w->label() + " " + *w->current_url());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(signin_state_command(*w), std::unexpected(std::string("no")));
    EXPECT_EQ(signin_mint_command(app_, *w, "access-token-1234"), std::unexpected(std::string("no")));
    EXPECT_EQ(signin_share_command(app_, *w, "ticket-1234567890"), std::unexpected(std::string("no")));
    stamp(77);
    EXPECT_EQ(signin_forget_here_command(app_, *w), std::unexpected(std::string("no")));
    // No job ran: no line, no lock taken, no stamp written, nothing done to the window.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(dir_.path() / "device.lock"));
    EXPECT_EQ(LAST_SEEN.load(), 0);
    EXPECT_EQ(w->calls(), Calls{});
  }
}

TEST_F(SigninCommands, WithSharedSignInOffTheCommandsGiveFalseAndForgetHereStillClears) {
  ScopedEnv off("KAVET_SHARED_SIGNIN", "0");
  auto main = std::make_shared<FakeWindow>("main", "https://panel.kavet.example/app/quenth/deep");
  stamp(1234);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(signin_state_command(*main), std::string(R"({"signed_in":false})"));
  EXPECT_EQ(signin_mint_command(app_, *main, "access-token-1234"), false);
  EXPECT_EQ(signin_share_command(app_, *main, "ticket-1234567890"), false);
  EXPECT_EQ(signin_forget_command(app_), false);
  EXPECT_EQ(signin_forget_here_command(app_, *main), false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kavet-signin] forget: this app clears its cookies now\n");
  // Back to the built-in panel address, whatever page the window was on.
  EXPECT_EQ(main->calls(), (Calls{"clear", "navigate " + builtin_panel_address()}));
  EXPECT_EQ(LAST_SEEN.load(), 1234);
  EXPECT_FALSE(fs::exists(dir_.path() / "device.lock"));
}

TEST_F(SigninCommands, ForgetHereThatFailsLeavesPageCookiesAndLastSeenAlone) {
  auto main = std::make_shared<FakeWindow>("main", builtin_panel_address());
  stamp(50);
  hold_lock();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(signin_forget_here_command(app_, *main), std::unexpected(std::string("busy")));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] forget: busy\n");
  EXPECT_EQ(main->calls(), Calls{});
  EXPECT_EQ(LAST_SEEN.load(), 0);
  EXPECT_TRUE(fs::exists(dir_.path() / "device.lock"));  // the other app's lock stays
}

TEST_F(SigninCommands, HandOffOffKeepsThePanelAddress) {
  ScopedEnv off("KAVET_SHARED_SIGNIN", "0");
  stamp(10);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(startup_handoff("https://panel.kavet.example/app/quenth?a=1"), "https://panel.kavet.example/app/quenth?a=1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] start: off\n");
  EXPECT_EQ(LAST_SEEN.load(), 0);
}

TEST_F(SigninCommands, HandOffThatFindsTheLockTakenSeedsLastSeenAndSaysBusy) {
  stamp(4321);
  hold_lock();
  ::testing::internal::CaptureStderr();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(startup_handoff(builtin_panel_address()), builtin_panel_address());
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] start: own sign-in (busy)\n");
  EXPECT_EQ(LAST_SEEN.load(), 4321);
  EXPECT_GE(waited, std::chrono::milliseconds(2900));  // it did wait out the lock's time-out
}

// A job that cannot be joined, whether it threw on the blocking pool or was dropped without
// running, is "worker"; a joined job gives its own result.
TEST(SigninJobs, AJobThatThrowsOrIsAbandonedIsWorker) {
  using Result = std::expected<bool, std::string>;
  FakeApp app;
  EXPECT_EQ(join_signin_job(app.spawn_blocking([]() -> Result { throw std::runtime_error("boom"); })),
            Result(std::unexpect, "worker"));
  EXPECT_EQ(join_signin_job(app.spawn_blocking([]() -> Result { throw 42; })), Result(std::unexpect, "worker"));
  std::future<Result> abandoned;
  {
    std::packaged_task<Result()> never_run([] { return Result(true); });
    abandoned = never_run.get_future();
  }
  EXPECT_EQ(join_signin_job(std::move(abandoned)), Result(std::unexpect, "worker"));
  EXPECT_EQ(join_signin_job(app.spawn_blocking([] { return Result(std::unexpect, "busy"); })),
            Result(std::unexpect, "busy"));
  EXPECT_EQ(join_signin_job(app.spawn_blocking([] { return Result(false); })), Result(false));
}

TEST(StartOutcome, WordsComeOutOfThePack) {
  EXPECT_EQ(start_outcome_word(StartOutcome::NoRecord), "no-record");
  EXPECT_EQ(start_outcome_word(StartOutcome::Refused), "refused");
  EXPECT_EQ(start_outcome_word(StartOutcome::Offline), "offline");
  EXPECT_EQ(start_outcome_word(StartOutcome::Busy), "busy");
  EXPECT_EQ(start_outcome_word(StartOutcome::NoVault), "no-vault");
}

}  // namespace
}  // namespace kavet
