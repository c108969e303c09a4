// The one-shot modes of kavet-desktop.exe, against the prefix's Credential Manager: the record
// is written and read by this process and by the program, across processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "net/vault.hpp"
#include "one_shot_checks.hpp"
#include "support_win.hpp"

namespace kavet::signin {
namespace {

using namespace std::chrono_literals;
using one_shot_checks::expect_result;
using one_shot_checks::has_entry;
using signin_win_test::ProcessResult;
using signin_win_test::run_process;
using signin_win_test::TempDir;
namespace fs = std::filesystem;

fs::path program() {
  std::string p = KAVET_DESKTOP_PROGRAM;
  if (p.starts_with("/")) p = "Z:" + p;
  return fs::path(p);
}

class WinOneShot : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.path() / "signin";
    // The logout request goes to the build's panel host, a reserved .example name that never
    // resolves: it fails at once and changes nothing.
    env_ = {{"KAVET_SIGNIN_DIR", dir_.string()}, {"KAVET_SHARED_SIGNIN", std::nullopt}};
    clear();
  }
  void TearDown() override { clear(); }

  static void clear() { ASSERT_TRUE(vault_delete(vault_identity().service, vault_identity().user)); }

  ProcessResult run(const std::vector<std::string>& args,
                    std::map<std::string, std::optional<std::string>> extra = {}) {
    auto env = env_;
    for (auto& [k, v] : extra) env[k] = v;
    return run_process(program(), args, env);
  }

  static void put_record() {
    const auto r = shared_record_new("user-1", "refresh-0123456789");
    ASSERT_TRUE(vault_write(vault_identity().service, vault_identity().user, shared_record_to_json(*r)));
  }

  TempDir tmp_;
  fs::path dir_;
  std::map<std::string, std::optional<std::string>> env_;
};

TEST_F(WinOneShot, StateWithAndWithoutARecord) {
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed out\n", "", 0);
  put_record();
  expect_result(run({"--kavet-signin-state"}), "shared sign-in: signed in\n", "", 0);
  // The enable switch is not consulted.
  expect_result(run({"--kavet-signin-state"}, {{"KAVET_SHARED_SIGNIN", "0"}}), "shared sign-in: signed in\n", "", 0);
  // Both switches: the state wins and nothing is signed out.
  expect_result(run({"--kavet-signout", "--kavet-signin-state"}), "shared sign-in: signed in\n", "", 0);
  EXPECT_TRUE(has_entry());
  EXPECT_FALSE(fs::exists(dir_ / "signed-out-at"));
}

TEST_F(WinOneShot, SignOutRemovesTheRecordEverywhere) {
  put_record();
  const auto before = now_ms();
  expect_result(run({"https://panel.kavet.example/app/x", "--kavet-signout"}),
                "shared sign-in: signed out (record removed)\n", "", 0);
  EXPECT_FALSE(has_entry());
  EXPECT_GE(read_signed_out_at(dir_), before);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  expect_result(run({"--kavet-signout"}), "shared sign-in: signed out (no record)\n", "", 0);
}

TEST_F(WinOneShot, SignOutWhileTheLockIsHeldFails) {
  put_record();
  auto lock = acquire_device_lock(dir_, 1s);
  ASSERT_TRUE(lock);
  expect_result(run({"--kavet-signout"}), "", "shared sign-in: sign-out failed (busy)\n", 2);
  EXPECT_TRUE(has_entry());
}

TEST_F(WinOneShot, TheTemporaryFolderWithoutHome) {
  // No KAVET_SIGNIN_DIR and no HOME: every app meets in the temporary folder.
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const fs::path shared = fs::path(temp) / "kavet-signin-84222325";
  const auto before = read_signed_out_at(shared);
  expect_result(run({"--kavet-signout"}, {{"KAVET_SIGNIN_DIR", std::nullopt}, {"HOME", std::nullopt},
                                           {"XDG_RUNTIME_DIR", std::nullopt}}),
                "shared sign-in: signed out (no record)\n", "", 0);
  EXPECT_GT(read_signed_out_at(shared), before);
}

}  // namespace
}  // namespace kavet::signin
