/*
 * Runs the update commands against real files and processes: begin creates the download file,
 * chunk appends decoded bytes and reports progress, install checks the file, starts it and lets
 * the app exit a little later. The commands share one record of the current download, so the order
 * of calls matters in every test. Shell scripts on a private PATH take the place of the system's
 * starters and log how they were called. Many tests tamper with the folder or file between two
 * commands and expect a refusal that leaves other files untouched.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "common/update_app.hpp"
#include "main/update.hpp"
#include "node_eval.hpp"
#include "webshell/app.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Progress goes out as JSON text in its own key order, never through the Json overload.
class FakeApp : public kavet::testing::UpdateApp {
 public:
  webshell::Status emit(std::string_view, const webshell::Json&) override {
    ADD_FAILURE() << "progress must keep its key order";
    return {};
  }
};

// Polls every 20 ms, since installers and the exit run outside the test's thread. A timeout gives
// false, not a failure, so callers have to assert the result.
bool wait_for(const std::function<bool()>& done, int seconds = 10) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look catches a condition that came true during the final sleep.
  return done();
}

// Each test gets its own temporary folder (TMPDIR) and a PATH holding only its stand-ins and the
// system tools they use. The app is never destroyed: the exit thread may still hold it.
class UpdateCommands : public ::testing::Test, public kavet::testing::UpdateSteps<FakeApp> {
 protected:
  void SetUp() override {
    fs::create_directory(tmp_.path() / "bin");
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // The value is copied before setenv below, which may invalidate the pointer from getenv. A
    // string cannot be built from null, so an unset PATH is kept as empty.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
  }
  // Without this the next test would save and later restore a PATH that points into this test's
  // folder.
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  fs::path bin() const { return tmp_.path() / "bin"; }
  // Follows tmp_ and not TMPDIR, so a test that points TMPDIR elsewhere has to spell the path out
  // itself.
  fs::path folder() const { return tmp_.path() / "kavet-update"; }
  fs::path log() const { return tmp_.path() / "started.log"; }

  // A stand-in that records its arguments and where its standard output goes.
  void stand_in(const std::string& name) {
    // The log is written under another name and then moved, so whoever waits for it to exist never
    // reads half of it. Brackets make an empty argument visible as []. The script asks for its own
    // descriptors through $$, because inside $(...) the standard output of readlink is a pipe. The
    // final echo gives the starter some output that has to be discarded.
    write_file(bin() / name,
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + log().string() + ".part'\n"
               "printf ' out=%s err=%s\\n' \"$(readlink /proc/$$/fd/1)\" \"$(readlink /proc/$$/fd/2)\" >> '" +
                   log().string() + ".part'\n"
               "mv '" + log().string() + ".part' '" + log().string() + "'\n"
               "echo noise\n",
               0755);
  }
  std::string started() {
    // Must be EXPECT: the ASSERT macros return without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(wait_for([&] { return fs::exists(log()); }));
    return read_file(log());
  }

  TempDir tmp_;
  std::string old_path_;
};

TEST_F(UpdateCommands, StreamsChecksStartsAndExits) {
  stand_in("xdg-open");
  // Only the last component counts and its space is dropped, so this becomes KavetSetup.deb.
  const std::string path = begin("../downloads/Kavet Setup.deb", 8);
  EXPECT_EQ(path, (folder() / "KavetSetup.deb").string());
  struct stat st {};
  ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // lstat does not follow links, so the mode and size are those of the entry itself.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_TRUE(app.events.empty());

  EXPECT_EQ(chunk("ABC"), 3u);
  EXPECT_EQ(kavet::update_chunk(app, "Q"), 3u);  // no whole byte, still reported
  EXPECT_EQ(chunk("DEFGH"), 8u);
  EXPECT_EQ(read_file(path), "ABCDEFGH");
  // Each chunk call sends one event, even the one that added no byte. 3 of 8 is 37.5 percent and
  // rounds up to 38. The payloads are compared as text, which fixes the key order as well.
  EXPECT_EQ(app.events, (std::vector<std::pair<std::string, std::string>>{
                            {"kavet://update-progress", "{\"received\":3,\"total\":8,\"percent\":38}"},
                            {"kavet://update-progress", "{\"received\":3,\"total\":8,\"percent\":38}"},
                            {"kavet://update-progress", "{\"received\":8,\"total\":8,\"percent\":100}"},
                        }));

  // Taken before the call, so the time spent starting the installer counts towards the gap
  // measured below.
  const auto asked = std::chrono::steady_clock::now();
  auto installed = kavet::update_install(app);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, path);
  EXPECT_EQ(started(), "[" + path + "] out=/dev/null err=/dev/null\n");
  // The exit comes from another thread, so its code and time are read only after the counter shows
  // that it happened.
  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 1; }));
  EXPECT_EQ(app.exit_code.load(), 0);
  EXPECT_GE(app.exit_at - asked, std::chrono::milliseconds(850));
}

TEST_F(UpdateCommands, NothingBeforeBegin) {
  EXPECT_EQ(kavet::update_chunk(app, "QUJD").error(), "no download in progress");
  EXPECT_EQ(error_of_install(), "no download in progress");
  // Bad text is reported even with no download begun, which shows that decoding comes before the
  // look at the record.
  EXPECT_EQ(kavet::update_chunk(app, "QU-J").error(), "bad base64");
  EXPECT_TRUE(app.events.empty());
}

TEST_F(UpdateCommands, RejectedNamesCreateNothing) {
  EXPECT_EQ(kavet::update_begin(app, "x/", 0).error(), "bad installer name");
  EXPECT_EQ(kavet::update_begin(app, "app.zip", 0).error(), "unsupported installer kind");
  // Both names are refused before anything touches the disk, so not even the folder appears.
  EXPECT_FALSE(fs::exists(folder()));
}

// Two comparisons are told apart here: the file on disk against the bytes counted so far, then
// that count against the announced total.
TEST_F(UpdateCommands, InstallChecksInOrder) {
  stand_in("xdg-open");
  begin("a.deb", 10);
  EXPECT_EQ(error_of_install(), "incomplete download");  // empty file
  chunk("12345678");
  EXPECT_EQ(error_of_install(), "size mismatch");        // 8 of 10
  // Nine bytes on disk against eight counted. The total of ten does not match either, so the
  // message shows which check comes first.
  write_file(folder() / "a.deb", "123456789");
  EXPECT_EQ(error_of_install(), "incomplete download");  // file no longer matches the count
  fs::remove(folder() / "a.deb");
  EXPECT_EQ(error_of_install(), "incomplete download");
  EXPECT_EQ(app.exits.load(), 0);

  begin("b.deb", 0);  // unknown size, complete file: accepted
  chunk("xyz");
  EXPECT_EQ(error_of_install(), "ok");
  EXPECT_NE(started().find("b.deb"), std::string::npos);
  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 1; }));
}

TEST_F(UpdateCommands, FailedChunksLeaveTheCountAlone) {
  begin("a.deb", 0);
  EXPECT_EQ(chunk("abc"), 3u);
  EXPECT_EQ(kavet::update_chunk(app, "QU-J").error(), "bad base64");
  // Gives 4, the three bytes from before plus this one: the refused chunk added nothing.
  EXPECT_EQ(chunk("d"), 4u);

  // The download file replaced by a link: not followed, nothing written through it.
  const fs::path target = tmp_.path() / "target";
  write_file(target, "keep");
  fs::remove(folder() / "a.deb");
  fs::create_symlink(target, folder() / "a.deb");
  // The system's text for ELOOP, raised when a file is opened without following links.
  EXPECT_EQ(kavet::update_chunk(app, "QUJD").error(), "Too many levels of symbolic links");
  EXPECT_EQ(read_file(target), "keep");

  // Removed: appending never re-creates it.
  fs::remove(folder() / "a.deb");
  EXPECT_EQ(kavet::update_chunk(app, "QUJD").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(folder() / "a.deb"));
  // Just the two chunks that were written sent progress; the three failures sent none.
  EXPECT_EQ(app.events.size(), 2u);
}

TEST_F(UpdateCommands, BeginReplacesTheRecordAndEmptiesTheFile) {
  begin("a.deb", 0);
  chunk("old");
  begin("b.deb", 0);
  chunk("new!");
  // Beginning b.deb leaves the earlier file on disk. It is emptied only when its own name is begun
  // again.
  EXPECT_EQ(read_file(folder() / "a.deb"), "old");
  begin("a.deb", 0);
  EXPECT_EQ(read_file(folder() / "a.deb"), "");
  // 1 and not 4, so the count restarted along with the file.
  EXPECT_EQ(chunk("x"), 1u);
}

TEST_F(UpdateCommands, DownloadFolderMustBePrivate) {
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  fs::create_directory(elsewhere);
  // The link leads to a real directory of ours, so a check that followed links would accept it.
  fs::create_directory_symlink(elsewhere, folder());
  EXPECT_EQ(kavet::update_begin(app, "a.deb", 0).error(), "download folder is not a private directory");
  EXPECT_TRUE(fs::is_empty(elsewhere));

  fs::remove(folder());
  write_file(folder(), "a file");
  EXPECT_EQ(kavet::update_begin(app, "a.deb", 0).error(), "download folder is not a private directory");

  // A folder of ours that others could write into is closed first.
  fs::remove(folder());
  // The mode is set by a separate chmod, because the umask would strip bits from the one given at
  // creation.
  fs::create_directory(folder());
  ::chmod(folder().c_str(), 0777);
  begin("a.deb", 0);
  struct stat st {};
  ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// While the folder was open to others, anything may have been left under the installer's name.
// Begin removes it and starts from a new file of its own; what the entry pointed at is untouched.
TEST_F(UpdateCommands, BeginStartsFromAFileOfItsOwn) {
  // Only root can give a file to another user, so that row is skipped for everyone else.
  const bool root = ::geteuid() == 0;
  const fs::path outside = tmp_.path() / "outside";
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path&)> plant;
  };
  const std::vector<Case> cases = {
      {"another user's file", true,
       [](const fs::path& at) {
         // An ASSERT inside a lambda leaves the lambda and not the test, so the steps after plant
         // still run.
         write_file(at, "their code", 0777);
         ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
       }},
      {"a FIFO", false, [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
      {"a hard link to a file elsewhere", false,
       [&](const fs::path& at) { fs::create_hard_link(outside, at); }},
      {"a symbolic link to a file elsewhere", false, [&](const fs::path& at) { fs::create_symlink(outside, at); }},
      {"an empty directory", false, [](const fs::path& at) { fs::create_directory(at); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    // Clears what the previous row left, both its planted entry and the folder begin had closed to
    // 0700.
    fs::remove_all(folder());
    fs::create_directory(folder());
    ::chmod(folder().c_str(), 0777);  // ours, but open to everybody until begin closes it
    // Written before planting, since a hard link needs an existing file, and anew for each row so
    // that a change made by one cannot hide in the next.
    write_file(outside, "precious");
    const fs::path at = folder() / "a.deb";
    c.plant(at);

    // Opening what was planted would go wrong in different ways: a FIFO without a reader blocks a
    // writer, and a link leads to the outside file.
    ASSERT_EQ(begin("a.deb", 0), at.string());
    struct stat st {};
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    // Together these rule out every planted entry: a link or FIFO is not a regular file, and the
    // hard link would have a count of 2.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(chunk("ours"), 4u);
    EXPECT_EQ(read_file(at), "ours");
    EXPECT_EQ(read_file(outside), "precious");
  }
}

// Install starts only the file begin created; when something else stands at its name, even of
// the same size, it fails and starts nothing.
TEST_F(UpdateCommands, InstallStartsOnlyTheFileBegun) {
  // A working starter is in place, so a wrongful start would succeed and leave a log.
  stand_in("xdg-open");
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    bool needs_root;
    std::function<void(const fs::path&)> swap;
  };
  const fs::path elsewhere = tmp_.path() / "elsewhere";
  const std::vector<Case> cases = {
      {"the file handed to another user", true,
       [](const fs::path& at) { ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0); }},
      {"a second link to the file", false, [&](const fs::path& at) { fs::create_hard_link(at, elsewhere); }},
      {"another file of the same size", false,
       [&](const fs::path& at) {
         // Four bytes, like "ours" and the announced total, so the size checks pass and only the
         // identity of the file can give it away.
         write_file(elsewhere, "evil");
         fs::rename(elsewhere, at);
       }},
      {"a symbolic link to a file of the same size", false,
       [&](const fs::path& at) {
         write_file(elsewhere, "evil");
         fs::remove(at);
         fs::create_symlink(elsewhere, at);
       }},
      {"a FIFO", false,
       [](const fs::path& at) {
         fs::remove(at);
         ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root) continue;
    // The previous row may have left this file, and a hard link cannot be made over an existing
    // name. Removing a missing file is no error.
    fs::remove(elsewhere);
    const fs::path at = begin("a.deb", 4);
    chunk("ours");
    c.swap(at);
    EXPECT_EQ(error_of_install(), "download file was replaced");
  }
  // Gives a starter launched by mistake time to write its log before its absence is taken as
  // proof.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(fs::exists(log()));
  EXPECT_EQ(app.exits.load(), 0);
}

TEST_F(UpdateCommands, DownloadFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  fs::create_directory(folder());
  // The mode is set to 0700 below, so the owner is the only thing wrong. Root could write here
  // anyway, so the refusal has to come from a check and not from a failed system call.
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  ::chmod(folder().c_str(), 0700);
  EXPECT_EQ(kavet::update_begin(app, "a.deb", 0).error(), "download folder is not a private directory");
}

TEST_F(UpdateCommands, MissingTemporaryFolderIsCreated) {
  // Two levels are missing, so the parents have to be created as well.
  const fs::path temp = tmp_.path() / "missing" / "tmp";
  ::setenv("TMPDIR", temp.c_str(), 1);
  EXPECT_EQ(begin("a.deb", 0), (temp / "kavet-update" / "a.deb").string());
  struct stat st {};
  ASSERT_EQ(::lstat((temp / "kavet-update").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(chunk("x"), 1u);

  // A temporary folder that cannot be made is the system's error.
  write_file(tmp_.path() / "file", "");
  ::setenv("TMPDIR", (tmp_.path() / "file" / "tmp").c_str(), 1);
  EXPECT_EQ(kavet::update_begin(app, "a.deb", 0).error(), "Not a directory");
}

TEST_F(UpdateCommands, WindowsInstallerRunsThroughCmd) {
  const std::string path = begin("Setup.EXE", 0);
  chunk("MZ");
  // No cmd is on the PATH yet. The failed start keeps the record and the file, so the install
  // below succeeds without a new download.
  EXPECT_EQ(error_of_install(), "Failed to start installer: No such file or directory");
  stand_in("cmd");
  EXPECT_EQ(error_of_install(), "ok");
  // The empty argument is the window title: start takes a quoted first argument as the title,
  // which could otherwise be the path.
  EXPECT_EQ(started(), "[/C][start][][" + path + "][/S][/UPDATE][/R] out=/dev/null err=/dev/null\n");
  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 1; }));
}

TEST_F(UpdateCommands, MissingXdgOpenIsAFailedStart) {
  ::setenv("PATH", bin().c_str(), 1);
  begin("a.deb", 0);
  chunk("!");
  EXPECT_EQ(error_of_install(), "Failed to start installer: No such file or directory");
  // Longer than the delay before a normal exit, so an exit scheduled despite the failure would
  // have been counted by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(app.exits.load(), 0);
}

TEST_F(UpdateCommands, AppImageIsMadeExecutableAndRun) {
  const std::string path = begin("Kavet.AppImage", 0);
  const fs::path marker = tmp_.path() / "ran";
  // The download is itself the script. It looks up its output before redirecting the echo, then
  // moves the finished marker into place so that the wait below sees it complete.
  chunk("#!/bin/sh\nout=$(readlink /proc/$$/fd/1)\necho \"$out\" > '" + marker.string() + ".part'; mv '" + marker.string() + ".part' '" +
        marker.string() + "'\n");
  EXPECT_EQ(error_of_install(), "ok");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Begin made the file 0600; install adds the execute bit for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker); }));
  EXPECT_EQ(read_file(marker), "/dev/null\n");
  ASSERT_TRUE(wait_for([&] { return app.exits.load() == 1; }));
}

TEST_F(UpdateCommands, AppImageThatCannotRunIsAFailedStart) {
  begin("Broken.AppImage", 0);
  chunk("not a program");
  // With neither a program header nor a #! line the kernel refuses to run the file. The error
  // reaches the caller and no shell tries the text as a script.
  EXPECT_EQ(error_of_install(), "Failed to start installer: Exec format error");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_EQ(app.exits.load(), 0);
}

TEST_F(UpdateCommands, PoisonedSlotRefusesEveryCommand) {
  auto slot = std::make_shared<kavet::UpdateSlot>();
  app.manage(slot);
  // An exception that leaves the locked section marks the slot and is passed on. Begin is refused
  // afterwards too, although it would otherwise replace the record.
  EXPECT_THROW(slot->with_lock([](auto&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_TRUE(slot->poisoned);
  EXPECT_EQ(kavet::update_begin(app, "a.deb", 0).error(), "state poisoned");
  EXPECT_EQ(kavet::update_chunk(app, "QUJD").error(), "state poisoned");
  EXPECT_EQ(error_of_install(), "state poisoned");
  // Decoding is checked before the lock is taken.
  EXPECT_EQ(kavet::update_chunk(app, "!").error(), "bad base64");
}

}  // namespace
