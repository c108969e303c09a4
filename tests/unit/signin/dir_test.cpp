// The sign-in directory, the device lock with real files and modification times, and the
// signed-out stamp.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

using namespace std::chrono_literals;
using signin_test::read_file;
using signin_test::ScopedEnv;
using signin_test::set_mtime_from_now;
using signin_test::TempDir;
using signin_test::write_file;
namespace fs = std::filesystem;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(SigninDir, HomeHashIsLow32BitsOf64BitFnv1a) {
  EXPECT_EQ(home_hash(std::nullopt), 0x84222325u);
  EXPECT_EQ(home_hash(""), 0x84222325u);
  // Reference: the full 64-bit FNV-1a, cut to its low 32 bits.
  for (const std::string home : {"/root", "/home/kavet", "/home/\xD8\xB3"}) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char b : home) h = (h ^ b) * 0x100000001b3ull;
    EXPECT_EQ(home_hash(home), static_cast<std::uint32_t>(h)) << home;
  }
}

TEST(SigninDir, Table) {
  char expected_root[32];
  std::snprintf(expected_root, sizeof expected_root, "kavet-signin-%08x",
                static_cast<unsigned>(home_hash(std::string_view("/root"))));
  struct Case {
    const char* name;
    std::optional<std::string> signin_dir, runtime, tmpdir, home;
    std::string expected;
  };
  const Case cases[] = {
      {"explicit directory", "/x/y", "/run/user/0", std::nullopt, "/root", "/x/y"},
      {"empty KAVET_SIGNIN_DIR ignored", "", "/run/user/0", std::nullopt, "/root",
       std::string("/run/user/0/") + expected_root},
      {"runtime directory", std::nullopt, "/run/user/0", std::nullopt, "/root",
       std::string("/run/user/0/") + expected_root},
      {"empty runtime directory: temporary folder", std::nullopt, "", "/var/tmpx", "/root",
       std::string("/var/tmpx/") + expected_root},
      {"no TMPDIR: /tmp", std::nullopt, std::nullopt, std::nullopt, "/root", std::string("/tmp/") + expected_root},
      {"HOME absent", std::nullopt, "/r", std::nullopt, std::nullopt, "/r/kavet-signin-84222325"},
      {"HOME empty", std::nullopt, "/r", std::nullopt, "", "/r/kavet-signin-84222325"},
      {"HOME not UTF-8", std::nullopt, "/r", std::nullopt, "/home/\xFF", "/r/kavet-signin-84222325"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env;
    env.set("KAVET_SIGNIN_DIR", c.signin_dir);
    env.set("XDG_RUNTIME_DIR", c.runtime);
    env.set("TMPDIR", c.tmpdir);
    env.set("HOME", c.home);
    EXPECT_EQ(signin_dir().string(), c.expected);
  }
}

TEST(SignedOutStamp, ParseTable) {
  const std::pair<std::string, std::int64_t> cases[] = {
      {"  1767225600123\n", 1767225600123},
      {"+42\n", 42},
      {"-42", -42},
      {"\xE2\x80\x83" "7\xC2\xA0", 7},  // Unicode white space
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
      {"-9223372036854775809", 0},
      {"12a", 0},
      {"1 2", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"", 0},
      {"\n", 0},
      {"0x10", 0},
      {"\xFF" "12", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_signed_out_at(text), value) << text;
}

TEST(SignedOutStamp, ReadsTheFileLeniently) {
  TempDir tmp;
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);  // missing
  EXPECT_EQ(read_signed_out_at(tmp.path() / "absent"), 0);
  write_file(tmp.path() / "signed-out-at", " 123\n");
  EXPECT_EQ(read_signed_out_at(tmp.path()), 123);
  write_file(tmp.path() / "signed-out-at", "garbage");
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);
}

TEST(SignedOutStamp, NextStampStrictlyGrows) {
  EXPECT_EQ(next_signed_out_stamp(0, 1000), 1000);
  EXPECT_EQ(next_signed_out_stamp(1000, 1000), 1001);  // two sign-outs in one millisecond
  EXPECT_EQ(next_signed_out_stamp(5000, 1000), 5001);  // the clock went back
  EXPECT_EQ(next_signed_out_stamp(-7, 1000), 1000);
  EXPECT_EQ(next_signed_out_stamp(INT64_MAX, 1000), INT64_MAX);
}

TEST(SignedOutStamp, WriterCreatesTheDirectoryAndFollowsTheRule) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "a" / "b";
  const auto before = now_ms();
  const auto first = write_signed_out_stamp(dir);
  ASSERT_TRUE(first);
  EXPECT_GE(*first, before);
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(*first) + "\n");
  const auto second = write_signed_out_stamp(dir);
  ASSERT_TRUE(second);
  EXPECT_GT(*second, *first);

  const std::int64_t future = now_ms() + 86'400'000;
  write_file(dir / "signed-out-at", std::to_string(future) + "\n");
  EXPECT_EQ(write_signed_out_stamp(dir), future + 1);
}

TEST(DeviceLock, FileHoldsThePidAndGoesOnRelease) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "new" / "dir";
  auto lock = acquire_device_lock(dir, 3s);
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
  // The lock excludes this process too.
  auto second = acquire_device_lock(dir, 100ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockFailure::Kind::timed_out);
  EXPECT_TRUE(second.error().message.empty());

  release_device_lock(*lock);
  EXPECT_FALSE(lock->held());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  // A second release must not remove somebody else's lock.
  auto other = acquire_device_lock(dir, 1s);
  ASSERT_TRUE(other);
  release_device_lock(*lock);
  EXPECT_TRUE(fs::exists(dir / "device.lock"));
  {
    DeviceLock moved = std::move(*other);
    EXPECT_FALSE(other->held());
  }
  EXPECT_FALSE(fs::exists(dir / "device.lock"));  // dropping a held guard releases it
}

// A holder whose lock was taken over (it held it past the staleness) releases nothing: the
// lock file now is the new holder's.
TEST(DeviceLock, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 3s);
  ASSERT_TRUE(lock);
  fs::remove(tmp.path() / "device.lock");
  write_file(tmp.path() / "device.lock", "12345\n");
  set_mtime_from_now(tmp.path() / "device.lock", -1s);
  lock->release();
  EXPECT_FALSE(lock->held());
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), "12345\n");
}

TEST(DeviceLock, DirectoryThatCannotBeCreatedIsAnError) {
  TempDir tmp;
  write_file(tmp.path() / "file", "x");
  auto lock = acquire_device_lock(tmp.path() / "file" / "sub", 3s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::error);
  EXPECT_FALSE(lock.error().message.empty());
}

TEST(DeviceLock, StaleMeansMoreThanTwentySeconds) {
  EXPECT_FALSE(lock_age_is_stale(20'000'000'000));
  EXPECT_TRUE(lock_age_is_stale(20'000'000'001));
  EXPECT_FALSE(lock_age_is_stale(0));
  EXPECT_FALSE(lock_age_is_stale(-3'600'000'000'000));  // modified in the future
}

TEST(DeviceLock, TwentyOneSecondsOldIsTakenAtOnce) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "99999\n");
  set_mtime_from_now(tmp.path() / "device.lock", -21s);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  const double took = seconds_since(start);
  ASSERT_TRUE(lock);
  EXPECT_LT(took, 0.5);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), std::to_string(::getpid()) + "\n");
}

TEST(DeviceLock, NineteenSecondsOldWaitsAndTimesOut) {
  TempDir tmp;
  const fs::path file = tmp.path() / "device.lock";
  write_file(file, "99999\n");
  set_mtime_from_now(file, -19s);
  // A lock that stays 19 s old (its holder keeps it fresh) is never taken over: the attempt
  // waits out the whole time-out.
  std::atomic<bool> stop{false};
  std::thread keeper([&] {
    while (!stop) {
      set_mtime_from_now(file, -19s);
      std::this_thread::sleep_for(10ms);
    }
  });
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  const double took = seconds_since(start);
  stop = true;
  keeper.join();
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::timed_out);
  EXPECT_GE(took, 2.9);
  EXPECT_LE(took, 4.5);
  EXPECT_EQ(read_file(file), "99999\n");
}

TEST(DeviceLock, NineteenSecondsOldIsTakenOnlyOnceItCrossesTwenty) {
  TempDir tmp;
  const fs::path file = tmp.path() / "device.lock";
  write_file(file, "99999\n");
  set_mtime_from_now(file, -19s);
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  const double took = seconds_since(start);
  ASSERT_TRUE(lock);
  EXPECT_GE(took, 0.9);
  EXPECT_LE(took, 2.0);
}

TEST(DeviceLock, FutureModificationTimeIsNeverStale) {
  TempDir tmp;
  const fs::path file = tmp.path() / "device.lock";
  write_file(file, "99999\n");
  set_mtime_from_now(file, std::chrono::hours(24 * 365));
  const auto start = std::chrono::steady_clock::now();
  auto lock = acquire_device_lock(tmp.path(), 3s);
  const double took = seconds_since(start);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::timed_out);
  EXPECT_GE(took, 2.9);
  EXPECT_LE(took, 4.5);
  EXPECT_TRUE(fs::exists(file));
}

// Several processes each take and release the lock many times and, while holding it, bump a
// counter file and mark themselves as the holder. The count must come out exact and no two
// holders may ever overlap.
TEST(DeviceLock, ContentionAcrossProcesses) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  const fs::path counter = tmp.path() / "counter";
  const fs::path holder = tmp.path() / "holder";
  const fs::path overlaps = tmp.path() / "overlaps";
  write_file(counter, "0");
  constexpr int kProcesses = 8;
  constexpr int kRounds = 150;

  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kRounds; ++i) {
        auto lock = acquire_device_lock(dir, 60s);
        if (!lock) {
          ++failures;
          continue;
        }
        // Exclusive creation of the holder mark: failing means someone else holds it too.
        const int mark = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (mark < 0) {
          const int fd = ::open(overlaps.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
          (void)!::write(fd, "x", 1);
          ::close(fd);
        } else {
          ::close(mark);
        }
        const long value = std::stol(read_file(counter));
        std::this_thread::sleep_for(200us);  // widen the window a careless lock would leave open
        write_file(counter, std::to_string(value + 1));
        if (mark >= 0) ::unlink(holder.c_str());
        lock->release();
        // A short pause outside the lock lets the others in, so holds really alternate.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + 300 * p));
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child failed to take the lock";
  }
  const double took = seconds_since(start);
  EXPECT_EQ(read_file(counter), std::to_string(kProcesses * kRounds));
  EXPECT_FALSE(fs::exists(overlaps)) << "overlapping holders: " << read_file(overlaps).size();
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  std::printf("[ figures  ] %d processes x %d rounds = %d lock holds in %.2f s, counter %s, overlaps %zu\n",
              kProcesses, kRounds, kProcesses * kRounds, took, read_file(counter).c_str(),
              fs::exists(overlaps) ? read_file(overlaps).size() : std::size_t{0});
}

// N processes are released at once on a lock left stale (30 s old) by a holder that died,
// round after round. Each tries once (time-out 0: the take-over, no waiting), and while it
// holds the lock counts itself in shared memory. Two holders in one round is the race where
// one process removes the fresh lock another has just taken over.
TEST(DeviceLock, StaleTakeOverRaceLeavesOneHolder) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  constexpr int kProcesses = 12;
  constexpr int kRounds = 300;
  struct Shared {
    std::atomic<int> round;
    std::atomic<int> done;
    std::atomic<int> holders;
    std::atomic<int> overlapped;
    std::atomic<int> held;
  };
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* shared = new (mem) Shared{{-1}, {0}, {0}, {0}, {0}};

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int r = 0; r < kRounds; ++r) {
        while (shared->round.load() < r) std::this_thread::sleep_for(20us);
        if (auto lock = acquire_device_lock(dir, 0s)) {
          shared->held.fetch_add(1);
          if (shared->holders.fetch_add(1) > 0) shared->overlapped.store(1);
          std::this_thread::sleep_for(3ms);
          shared->holders.fetch_sub(1);
          lock->release();
        }
        shared->done.fetch_add(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  int overlap_rounds = 0, won_rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < kRounds; ++r) {
    write_file(dir / "device.lock", "99999\n");
    set_mtime_from_now(dir / "device.lock", -30s);
    shared->done.store(0);
    shared->overlapped.store(0);
    shared->held.store(0);
    shared->round.store(r);
    while (shared->done.load() < kProcesses) std::this_thread::sleep_for(50us);
    overlap_rounds += shared->overlapped.load();
    won_rounds += shared->held.load() > 0 ? 1 : 0;
    std::error_code ec;
    fs::remove(dir / "device.lock", ec);
  }
  const double took = seconds_since(start);
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  std::printf("[ figures  ] stale take-over: %d processes x %d rounds in %.2f s: %d rounds taken, %d with two "
              "holders\n",
              kProcesses, kRounds, took, won_rounds, overlap_rounds);
  EXPECT_EQ(overlap_rounds, 0);
  EXPECT_EQ(won_rounds, kRounds);  // a stale lock is always taken over by someone
  // Nothing but the lock's own files is left behind.
  for (const auto& entry : fs::directory_iterator(dir)) ADD_FAILURE() << "left behind: " << entry.path();
  ::munmap(mem, sizeof(Shared));
}

// Runs one lock attempt with the store's 3 s time-out in a child process (as `user` when
// given and we are root) and reports how it ended, how long it took and the CPU time it used;
// a child still trying after 10 s is killed.
struct Attempt {
  int exit_code = -1;  // 0 taken, 1 timed out, 2 error; -1 killed
  double seconds = 0;
  double cpu_seconds = 0;
};

Attempt attempt_in_child(const fs::path& dir, std::optional<uid_t> user = std::nullopt) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (user && ::geteuid() == 0 && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(3);
    auto lock = acquire_device_lock(dir, 3s);
    ::_exit(lock ? 0 : lock.error().kind == LockFailure::Kind::timed_out ? 1 : 2);
  }
  Attempt a;
  int status = 0;
  struct rusage usage {};
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (seconds_since(start) > 10) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  a.seconds = seconds_since(start);
  a.cpu_seconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  a.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return a;
}

// A stale lock that cannot be removed waits out the time-out like a fresh one, without
// spinning: the start-up hand-off runs on the main thread and must give up.
TEST(DeviceLock, StaleLockThatCannotBeRemovedTimesOut) {
  {
    SCOPED_TRACE("a directory named device.lock");
    TempDir tmp;
    fs::create_directory(tmp.path() / "device.lock");
    set_mtime_from_now(tmp.path() / "device.lock", -30s);
    const Attempt a = attempt_in_child(tmp.path());
    EXPECT_EQ(a.exit_code, 1);
    EXPECT_GE(a.seconds, 2.9);
    EXPECT_LE(a.seconds, 4.5);
    EXPECT_LT(a.cpu_seconds, 0.5);
    EXPECT_TRUE(fs::is_directory(tmp.path() / "device.lock"));
  }
  {
    SCOPED_TRACE("a read-only sign-in directory");
    TempDir tmp;
    const fs::path dir = tmp.path() / "ro";
    fs::create_directory(dir);
    write_file(dir / "device.lock", "99999\n");
    set_mtime_from_now(dir / "device.lock", -30s);
    std::optional<uid_t> user;
    if (::geteuid() == 0) {  // root writes anywhere: try as nobody
      user = 65534;
      ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
      ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
    const Attempt a = attempt_in_child(dir, user);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    EXPECT_EQ(a.exit_code, 1);
    EXPECT_GE(a.seconds, 2.9);
    EXPECT_LE(a.seconds, 4.5);
    EXPECT_LT(a.cpu_seconds, 0.5);
    EXPECT_TRUE(fs::exists(dir / "device.lock"));
  }
}

// Runs fn in a child process; its exit code, or -1 when it had not ended after 5 s (killed).
template <typename F>
int exit_code_in_child(F fn) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(fn());
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (seconds_since(start) > 5) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(10ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// "signed-out-at" as a FIFO (or anything but a plain file) is never opened in a way that
// waits: it reads as 0 and is not written, at once.
TEST(SignedOutStamp, NonRegularFileIsNeitherWaitedOnNorWritten) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp.path() / "signed-out-at").c_str(), 0600), 0);
  EXPECT_EQ(exit_code_in_child([&] { return read_signed_out_at(tmp.path()) == 0 ? 0 : 1; }), 0);
  EXPECT_EQ(exit_code_in_child([&] { return write_signed_out_stamp(tmp.path()) ? 1 : 0; }), 0);
  // With a reader on the FIFO the write could open it: still nothing is written into it.
  const int reader = ::open((tmp.path() / "signed-out-at").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(exit_code_in_child([&] { return write_signed_out_stamp(tmp.path()) ? 1 : 0; }), 0);
  char buf[8];
  EXPECT_LE(::read(reader, buf, sizeof buf), 0);
  ::close(reader);
}

// A sign-in directory directly in the shared temporary folder must be this user's own real
// directory; anything else is refused.
class SharedTempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("KAVET_SIGNIN_DIR", std::nullopt);
    env_.set("XDG_RUNTIME_DIR", std::nullopt);
    env_.set("TMPDIR", tmp_.path().string());
    env_.set("HOME", "/home/someone");
    dir_ = signin_dir();
    ASSERT_EQ(dir_.parent_path(), tmp_.path());
  }
  TempDir tmp_;
  TempDir elsewhere_;
  ScopedEnv env_;
  fs::path dir_;
};

TEST_F(SharedTempFolder, CreatedPrivate) {
  EXPECT_TRUE(in_shared_temp_folder(dir_));
  auto lock = acquire_device_lock(dir_, 1s);
  ASSERT_TRUE(lock);
  struct stat st {};
  ASSERT_EQ(::lstat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  lock->release();
  ASSERT_TRUE(write_signed_out_stamp(dir_));
  EXPECT_GT(read_signed_out_at(dir_), 0);
}

TEST_F(SharedTempFolder, SymlinkedDirectoryRefused) {
  write_file(elsewhere_.path() / "signed-out-at", "555\n");
  fs::create_directory_symlink(elsewhere_.path(), dir_);
  auto lock = acquire_device_lock(dir_, 1s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::error);
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_FALSE(write_signed_out_stamp(dir_));
  EXPECT_EQ(read_file(elsewhere_.path() / "signed-out-at"), "555\n");
  EXPECT_FALSE(fs::exists(elsewhere_.path() / "device.lock"));
}

TEST_F(SharedTempFolder, PlainFileRefused) {
  write_file(dir_, "");
  auto lock = acquire_device_lock(dir_, 1s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::error);
}

TEST_F(SharedTempFolder, DirectoryOfAnotherUserRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the directory away";
  fs::create_directory(dir_);
  write_file(dir_ / "signed-out-at", "555\n");
  ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
  auto lock = acquire_device_lock(dir_, 1s);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::error);
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_FALSE(write_signed_out_stamp(dir_));
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  ASSERT_EQ(::chown(dir_.c_str(), 0, 0), 0);
}

TEST(SigninDirFiles, LinksAreNotFollowed) {
  TempDir tmp, elsewhere;
  write_file(elsewhere.path() / "target", "555\n");
  fs::create_symlink(elsewhere.path() / "target", tmp.path() / "signed-out-at");
  EXPECT_EQ(read_signed_out_at(tmp.path()), 0);
  EXPECT_FALSE(write_signed_out_stamp(tmp.path()));
  EXPECT_EQ(read_file(elsewhere.path() / "target"), "555\n");
  // A dangling link as the lock file is somebody's lock, never a path to write through.
  fs::create_symlink(elsewhere.path() / "made-by-lock", tmp.path() / "device.lock");
  EXPECT_FALSE(acquire_device_lock(tmp.path(), 100ms));
  EXPECT_FALSE(fs::exists(elsewhere.path() / "made-by-lock"));
}

}  // namespace
}  // namespace kavet::signin
