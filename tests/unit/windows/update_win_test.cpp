// The update commands on Windows, against the prefix's own file system and cmd: the download
// folder in the temporary folder (a user name with spaces and Persian letters), the file begin
// creates and install checks, and the installer started for real through cmd /C start.
#include <gtest/gtest.h>

// Boost.Asio (through the framework's header) needs winsock2.h before windows.h.
#include "webshell/app.hpp"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "common/update_app.hpp"
#include "main/update.hpp"
#include "main/wide_win.hpp"
#include "support_win.hpp"

namespace {

namespace fs = std::filesystem;
using kavet::testing::EnvVar;
using kavet::testing::read_file;
using kavet::testing::write_file;
using kavet::win::to_utf8;

using FakeApp = kavet::testing::UpdateApp;

bool wait_for(const std::function<bool()>& done, int seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Each test gets its own temporary folder (TMP) and a PATH that starts with a folder for
// stand-ins.
class UpdateOnWindows : public ::testing::Test, public kavet::testing::UpdateSteps<FakeApp> {
 protected:
  UpdateOnWindows()
      : tmp_(L"kavet update \u06a9\u0627\u0648\u0647 "),
        temp_var_(L"TMP", tmp_.path().wstring()),
        path_var_(L"PATH", (tmp_.path() / L"bin").wstring() + L";" + old_path()) {
    fs::create_directory(bin());
  }

  static std::wstring old_path() {
    wchar_t value[32768];
    const DWORD n = GetEnvironmentVariableW(L"PATH", value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
  }
  fs::path bin() const { return tmp_.path() / L"bin"; }
  fs::path folder() const { return tmp_.path() / L"kavet-update"; }
  fs::path record() const { return tmp_.path() / L"started.txt"; }
  fs::path with_suffix(const fs::path& p, const wchar_t* suffix) const {
    fs::path out = p;
    out += suffix;
    return out;
  }

  // cmd itself replaced by the probe, which writes down how it was started.
  void stand_in_cmd() {
    ASSERT_TRUE(CopyFileW(kavet::testing::probe_path().c_str(), (bin() / L"cmd.exe").c_str(), FALSE));
  }

  kavet::testing::WinTempDir tmp_;
  EnvVar temp_var_;
  EnvVar path_var_;
};

// The downloaded file is the probe itself, streamed in chunks; cmd's start runs it with exactly
// the installer's switches, and install returns while it still runs.
TEST_F(UpdateOnWindows, AnExeStreamedInIsStartedThroughCmdAndNotWaitedFor) {
  const std::string probe = read_file(kavet::testing::probe_path());
  ASSERT_GT(probe.size(), 1000u);
  EnvVar recorder(L"KAVET_PROBE_RECORD", record().wstring());

  const std::string path = begin("..\\Downloads\\Kavet Setup 2.exe", probe.size());
  const fs::path expected = folder() / L"KavetSetup2.exe";
  EXPECT_EQ(path, to_utf8(expected.wstring()));
  const std::size_t part = probe.size() / 3 + 1;
  std::uint64_t received = 0;
  for (std::size_t at = 0; at < probe.size(); at += part) received = chunk(probe.substr(at, part));
  EXPECT_EQ(received, probe.size());
  EXPECT_EQ(read_file(expected), probe);
  ASSERT_EQ(app.events.size(), 3u);
  EXPECT_EQ(app.events.back().second,
            "{\"received\":" + std::to_string(probe.size()) + ",\"total\":" + std::to_string(probe.size()) +
                ",\"percent\":100}");

  const auto asked = std::chrono::steady_clock::now();
  auto installed = kavet::update_install(app);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, path);
  // The installer waits for the go-ahead before it writes anything: install did not wait for it.
  EXPECT_FALSE(fs::exists(record()));
  write_file(with_suffix(record(), L".go"), "");
  ASSERT_TRUE(wait_for([&] { return read_file(record()) == "/S\n/UPDATE\n/R\n"; })) << read_file(record());
  EXPECT_EQ(read_file(with_suffix(record(), L".self")), path);

  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 1; }));
  EXPECT_EQ(app.exit_code.load(), 0);
  EXPECT_GE(app.exit_at - asked, std::chrono::milliseconds(850));
}

// How cmd itself is started, seen by a stand-in: the empty title as two double quotes, a console
// of its own that has no window, its output to the null device. An ".msi" goes the same way.
TEST_F(UpdateOnWindows, CmdRunsWithoutAConsoleWindowAndWithItsOutputDiscarded) {
  stand_in_cmd();
  EnvVar recorder(L"KAVET_PROBE_CMD", record().wstring());
  for (const char* name : {"Setup.EXE", "kavet-1.2.msi"}) {
    SCOPED_TRACE(name);
    fs::remove(record());
    const std::string path = begin(name, 0);
    chunk("MZ");
    EXPECT_EQ(error_of_install(), "ok");
    ASSERT_TRUE(wait_for([&] { return read_file(record()).find("err=") != std::string::npos; }));
    EXPECT_EQ(read_file(record()), "cmd /C start \"\" \"" + path +
                                       "\" /S /UPDATE /R\nconsole without window\nout=NUL\nerr=NUL\n");
  }
  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 2; }));
}

TEST_F(UpdateOnWindows, ACmdThatCannotStartIsAFailedStartAndTheProgramStays) {
  EnvVar only_stand_ins(L"PATH", bin().wstring());
  begin("Setup.exe", 0);
  chunk("MZ");
  EXPECT_EQ(error_of_install(), "Failed to start installer: " + kavet::win::error_text(ERROR_FILE_NOT_FOUND));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(app.exits.load(), 0);
}

// Install starts only the file begin created: whatever stands at its name instead, even of the
// same size, is refused and nothing starts.
TEST_F(UpdateOnWindows, AFileReplacedBetweenBeginAndInstallIsRefused) {
  stand_in_cmd();
  EnvVar recorder(L"KAVET_PROBE_CMD", record().wstring());
  const fs::path elsewhere = tmp_.path() / L"elsewhere.exe";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> swap;
  };
  const std::vector<Case> cases = {
      {"a second link to the file", [&](const fs::path& at) { ASSERT_TRUE(CreateHardLinkW(elsewhere.c_str(), at.c_str(), nullptr)); }},
      {"another file of the same size moved over it",
       [&](const fs::path& at) {
         write_file(elsewhere, "evil");
         ASSERT_TRUE(MoveFileExW(elsewhere.c_str(), at.c_str(), MOVEFILE_REPLACE_EXISTING));
       }},
      {"a folder in its place",
       [&](const fs::path& at) {
         ASSERT_TRUE(DeleteFileW(at.c_str()));
         ASSERT_TRUE(CreateDirectoryW(at.c_str(), nullptr));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(folder() / L"a.exe");
    fs::remove(elsewhere);
    const fs::path at = fs::path(kavet::win::to_wide(begin("a.exe", 4)));
    chunk("ours");
    c.swap(at);
    EXPECT_EQ(error_of_install(), "download file was replaced");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_EQ(app.exits.load(), 0);
}

// Begin removes what stands at the name without following it and starts from a new empty file;
// what a link there pointed at is left alone.
TEST_F(UpdateOnWindows, BeginStartsFromANewFileWhateverStoodAtTheName) {
  const fs::path outside = tmp_.path() / L"outside.exe";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"an earlier download", [](const fs::path& at) { write_file(at, "old download"); }},
      {"a read-only file",
       [](const fs::path& at) {
         write_file(at, "read-only");
         ASSERT_TRUE(SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_READONLY));
       }},
      {"a hard link to a file elsewhere",
       [&](const fs::path& at) { ASSERT_TRUE(CreateHardLinkW(at.c_str(), outside.c_str(), nullptr)); }},
      {"an empty folder", [](const fs::path& at) { ASSERT_TRUE(CreateDirectoryW(at.c_str(), nullptr)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(folder());
    write_file(outside, "precious");
    const fs::path at = folder() / L"a.exe";
    fs::remove(at);
    c.plant(at);

    ASSERT_EQ(begin("a.exe", 0), to_utf8(at.wstring()));
    const DWORD attributes = GetFileAttributesW(at.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
    EXPECT_EQ(read_file(at), "");
    EXPECT_EQ(chunk("ours"), 4u);
    EXPECT_EQ(read_file(at), "ours");
    EXPECT_EQ(read_file(outside), "precious");
  }

  // A folder that is not empty cannot be replaced: the system's text, and no record.
  fs::remove(folder() / L"a.exe");
  fs::create_directories(folder() / L"a.exe" / L"inside");
  auto refused = kavet::update_begin(app, "a.exe", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kavet::win::error_text(ERROR_DIR_NOT_EMPTY));
}

TEST_F(UpdateOnWindows, ChunksNeverFollowOrRecreateTheFile) {
  begin("a.exe", 0);
  EXPECT_EQ(chunk("abc"), 3u);
  ASSERT_TRUE(DeleteFileW((folder() / L"a.exe").c_str()));
  auto lost = kavet::update_chunk(app, "QUJD");
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error(), kavet::win::error_text(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(fs::exists(folder() / L"a.exe"));
  EXPECT_EQ(error_of_install(), "incomplete download");
}

TEST_F(UpdateOnWindows, ADownloadFolderThatIsNoFolderIsRefused) {
  write_file(folder(), "a file");
  auto refused = kavet::update_begin(app, "a.exe", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "download folder is not a private directory");
  EXPECT_EQ(read_file(folder()), "a file");
}

TEST_F(UpdateOnWindows, MissingTemporaryFoldersAreCreated) {
  const fs::path temp = tmp_.path() / L"missing" / L"\u0645\u0648\u0642\u062a";
  EnvVar tmp(L"TMP", temp.wstring());
  EXPECT_EQ(begin("a.msi", 0), to_utf8((temp / L"kavet-update" / L"a.msi").wstring()));
  EXPECT_TRUE(fs::is_directory(temp / L"kavet-update"));
  EXPECT_EQ(chunk("x"), 1u);

  // A temporary folder that cannot be made (a file stands in the way) is the system's error.
  write_file(tmp_.path() / L"file", "");
  EnvVar blocked(L"TMP", (tmp_.path() / L"file" / L"tmp").wstring());
  auto refused = kavet::update_begin(app, "a.msi", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kavet::win::error_text(ERROR_PATH_NOT_FOUND));
}

}  // namespace
