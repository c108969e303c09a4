// The installer's start on Windows: cmd /C start "" <path> /S /UPDATE /R, not waited for, and
// the download folder in the temporary folder.
#include <gtest/gtest.h>

#include <windows.h>

#include "main/update.hpp"
#include "main/wide_win.hpp"
#include "support_win.hpp"

namespace {

namespace fs = std::filesystem;

class EnvVar {
 public:
  EnvVar(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    DWORD n = GetEnvironmentVariableW(name, old, 32768);
    if (n > 0 && n < 32768) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~EnvVar() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

TEST(InstallerStart, AnExeStartsThroughCmdWithItsSwitchesAndIsNotWaitedFor) {
  kavet::testing::WinTempDir dir(L"kavet update ");  // a space in the path, as in many user names
  const fs::path installer = dir.path() / L"Setup 2.exe";
  ASSERT_TRUE(CopyFileW(kavet::testing::probe_path().c_str(), installer.c_str(), FALSE));
  const fs::path record = dir.path() / L"record.txt";
  fs::path go = record;
  go += L".go";

  EnvVar recorder(L"KAVET_PROBE_RECORD", record.wstring());
  kavet::InstallerCommand command{"cmd", {"/C", "start", "", kavet::win::to_utf8(installer.wstring()), "/S", "/UPDATE", "/R"}};
  auto started = kavet::start_detached(command);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The stand-in writes nothing until it is let go: start_detached returned while it runs.
  EXPECT_FALSE(fs::exists(record));
  kavet::testing::write_file(go, "");
  ASSERT_TRUE(kavet::testing::wait_for_file(record));
  // The file appears when opened; give the writer its moment to finish.
  for (int i = 0; i < 250 && kavet::testing::read_file(record).empty(); ++i) Sleep(20);
  EXPECT_EQ(kavet::testing::read_file(record), "/S\n/UPDATE\n/R\n");
}

TEST(InstallerStart, AProgramThatCannotStartIsReported) {
  auto started = kavet::start_detached({"kavet-no-such-installer-tool", {}});
  ASSERT_FALSE(started.has_value());
  EXPECT_FALSE(started.error().empty());
}

TEST(InstallerStart, TheDownloadFolderFollowsTheTemporaryFolder) {
  EnvVar tmp(L"TMP", L"C:\\kavet-tmp-check");
  auto folder = kavet::download_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(folder->wstring(), L"C:\\kavet-tmp-check\\kavet-update");
}

}  // namespace
