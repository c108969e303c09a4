// The one-shot modes, through the built program, in a private keyring (this test process runs
// under with-keyring and its children share that session).
#include <gtest/gtest.h>

#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "net/vault.hpp"
#include "one_shot_checks.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

using one_shot_checks::expect_result;
using one_shot_checks::has_entry;
using signin_test::ProcessResult;
using signin_test::read_file;
using signin_test::run_process;
using signin_test::TempDir;
using signin_test::write_file;
namespace fs = std::filesystem;

const std::string kProgram = KAVET_DESKTOP_PROGRAM;
const std::string kPanel = "https://panel.kavet.example/app/quenth?standalone=1&sv=1.0.0.2";

class OneShot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() / "signin";
    const std::string proxy = "http://127.0.0.1:" + std::to_string(signin_test::closed_port());
    // Private sign-in directory; any request goes to a dead loopback proxy, never outside.
    env_ = {{"KAVET_SIGNIN_DIR", dir_.string()},
            {"https_proxy", proxy},
            {"HTTPS_PROXY", proxy},
            {"no_proxy", std::nullopt},
            {"NO_PROXY", std::nullopt},
            {"KAVET_SHARED_SIGNIN", std::nullopt}};
  }

  ProcessResult run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> extra = {}) {
    args.insert(args.begin(), kProgram);
    auto env = env_;
    for (auto& [k, v] : extra) env[k] = v;
    return run_process(args, env);
  }

  // The environment of a process with no D-Bus session at all.
  std::map<std::string, std::optional<std::string>> no_dbus() {
    fs::create_directories(tmp_.path() / "empty-run");
    return {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
            {"DISPLAY", std::nullopt},
            {"XDG_RUNTIME_DIR", (tmp_.path() / "empty-run").string()}};
  }

  void put_record(const std::string& token = "refresh-0123456789") {
    const auto r = shared_record_new("user-1", token);
    const std::string text = r ? shared_record_to_json(*r)
                               : R"({"v":1,"user_id":"user-1","refresh_token":")" + token + R"("})";
    ASSERT_TRUE(vault_write(vault_identity().service, vault_identity().user, text));
  }

  TempDir tmp_;
  fs::path dir_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(OneShot, StateTable) {
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  put_record();
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed in\n", "", 0);
  put_record("fifteen-chars-x");  // breaks the record rules
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  EXPECT_TRUE(has_entry()) << "reading never removes the entry";
  EXPECT_FALSE(fs::exists(dir_)) << "the state mode takes no lock";
}

TEST_F(OneShot, SignoutTable) {
  put_record();
  expect_result(run({"--kavet-signout"}), "shared sign-in: signed out (record removed)\n", "", 0);
  EXPECT_FALSE(has_entry());
  EXPECT_GT(read_signed_out_at(dir_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  expect_result(run({"--kavet-signout"}), "shared sign-in: signed out (no record)\n", "", 0);
}

TEST_F(OneShot, SignoutWhileAnotherAppHoldsTheLock) {
  put_record();
  fs::create_directories(dir_);
  write_file(dir_ / "device.lock", "1\n");
  expect_result(run({"--kavet-signout"}), "", "shared sign-in: sign-out failed (busy)\n", 2);
  EXPECT_TRUE(has_entry());
  EXPECT_EQ(read_signed_out_at(dir_), 0);
}

TEST_F(OneShot, NoDbusSessionAtAll) {
  expect_result(run({"--kavet-signin-state"}, no_dbus()), "shared sign-in: signed out\n", "", 0);
  expect_result(run({"--kavet-signout"}, no_dbus()), "", "shared sign-in: sign-out failed (no-vault)\n", 2);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

// A locked keyring (its unlock prompt dismissed or impossible) is no "no record": the
// sign-out fails with no-vault, sends nothing and stamps nothing, and the record stays.
TEST_F(OneShot, LockedKeyring) {
  put_record();
  signin_test::lock_keyring();
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  expect_result(run({"--kavet-signout"}), "", "shared sign-in: sign-out failed (no-vault)\n", 2);
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  EXPECT_TRUE(signin_test::keyring_has_locked_entry());
}

TEST_F(OneShot, BothSwitchesGiveTheStateInEitherOrder) {
  put_record();
  expect_result(run({"--kavet-signout", "--kavet-signin-state"}), "shared sign-in: signed in\n", "", 0);
  expect_result(run({"--kavet-signin-state", "--kavet-signout"}), "shared sign-in: signed in\n", "", 0);
  EXPECT_TRUE(has_entry());
  EXPECT_EQ(read_signed_out_at(dir_), 0);
}

TEST_F(OneShot, SwitchAnywhereInTheArguments) {
  put_record();
  expect_result(run({kPanel, "--kavet-signout"}), "shared sign-in: signed out (record removed)\n", "", 0);
  EXPECT_FALSE(has_entry());
  expect_result(run({"https://other.example/", "x", "--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  // The program path is scanned too.
  const auto r = run_process({"--kavet-signin-state"}, env_, kProgram);
  expect_result(r, "shared sign-in: signed out\n", "", 0);
}

TEST_F(OneShot, SharedSigninSwitchedOffStillWorks) {
  put_record();
  expect_result(run({"--kavet-signin-state"}, {{"KAVET_SHARED_SIGNIN", "0"}}), "shared sign-in: signed in\n", "", 0);
  expect_result(run({"--kavet-signout"}, {{"KAVET_SHARED_SIGNIN", "0"}}),
                "shared sign-in: signed out (record removed)\n", "", 0);
}

TEST_F(OneShot, LookalikesAreNoSwitch) {
  put_record();
  for (const std::string arg : {"--KAVET-SIGNOUT", "--kavet-signout=1", "--kavet-signin-state=yes", "--kavet-sign",
                                "--kavet-signin", "-kavet-signout", "kavet-signout", "--kavet-signout ",
                                "--Kavet-Signin-State"}) {
    const auto r = run_process({ONE_SHOT_PROBE, arg}, env_);
    expect_result(r, "no one-shot switch\n", "", 3);
  }
  EXPECT_TRUE(has_entry());
}

TEST_F(OneShot, AcrossProcesses) {
  // This process writes the record; a second sees it; a third signs out everywhere.
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  put_record();
  fs::create_directories(dir_);
  write_file(dir_ / "signed-out-at", "1000\n");
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed in\n", "", 0);
  const auto before = now_ms();
  expect_result(run({"--kavet-signout"}), "shared sign-in: signed out (record removed)\n", "", 0);
  const auto stamp = read_signed_out_at(dir_);
  EXPECT_GE(stamp, before);
  EXPECT_GT(stamp, 1000);
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  auto r = read_shared_record(vault_identity().service, vault_identity().user);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->has_value());
}

}  // namespace
}  // namespace kavet::signin
