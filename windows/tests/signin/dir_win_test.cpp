// The sign-in directory, the device lock and the stamp on Windows files and clocks.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>

#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "support_win.hpp"

namespace kavet::signin {
namespace {

using namespace std::chrono_literals;
using signin_win_test::read_file;
using signin_win_test::ScopedEnv;
using signin_win_test::set_mtime_from_now;
using signin_win_test::TempDir;
using signin_win_test::write_file;
namespace fs = std::filesystem;

// Tests the choice of the sign-in directory, the device lock, the signed-out stamp and the clock
// against real Windows files and times. The lock tests work in a temporary folder with short
// time-outs and judge by three things: the result, the time it took and the text of device.lock,
// which names the holder's process. The stamp tests compare what is written, what is read back and
// the raw file. Elapsed time comes from a steady clock, while the age of a lock comes from its
// file's modification time.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(WinSigninDir, TheTemporaryFolderWhenHomeIsAbsent) {
  ScopedEnv env;
  // All three variables are removed, so none of them can supply the directory and the temporary
  // folder is left.
  env.set("KAVET_SIGNIN_DIR", std::nullopt);
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("HOME", std::nullopt);
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  EXPECT_EQ(signin_dir(), fs::path(temp) / "kavet-signin-84222325");

  env.set("KAVET_SIGNIN_DIR", "C:\\elsewhere\\signin");
  // The variable's value is used as it stands, with no folder name added.
  EXPECT_EQ(signin_dir(), fs::path("C:\\elsewhere\\signin"));
}

TEST(WinDeviceLock, CreateNewHoldsUntilReleased) {
  TempDir tmp;
  // Neither folder exists yet, so taking the lock has to create both levels.
  const fs::path dir = tmp.path() / "made" / "signin";
  auto lock = acquire_device_lock(dir, 3s);
  ASSERT_TRUE(lock) << lock.error().message;
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(GetCurrentProcessId()) + "\n");

  // The file exists (system error 80): the second attempt waits out its time-out.
  const auto start = std::chrono::steady_clock::now();
  auto second = acquire_device_lock(dir, 300ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, LockFailure::Kind::timed_out);
  // Slightly less than the 300 ms time-out, to allow for clock granularity; the bound below it
  // shows that the wait ends soon after.
  EXPECT_GE(seconds_since(start), 0.29);
  EXPECT_LT(seconds_since(start), 2.0);

  release_device_lock(*lock);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  release_device_lock(*lock);  // a second release does nothing
  auto again = acquire_device_lock(dir, 300ms);
  EXPECT_TRUE(again);
}

TEST(WinDeviceLock, StalenessByModificationTime) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds age;
    bool taken;
  };
  // The ages of 19 s and 21 s lie on either side of the staleness limit. A time in the future
  // gives a negative age, which must not count as stale.
  const Case cases[] = {
      {"19 s old: held", 19s, false},
      {"21 s old: stale, taken at once", 21s, true},
      {"modified in the future: held", -60s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path lock_path = tmp.path() / "device.lock";
    write_file(lock_path, "4242\n");
    // The helper takes an offset from now, so the age is negated: 21 s old becomes -21 s, and the
    // age of -60 s becomes a minute ahead.
    set_mtime_from_now(lock_path, -c.age);
    const auto start = std::chrono::steady_clock::now();
    auto lock = acquire_device_lock(tmp.path(), 400ms);
    const double took = seconds_since(start);
    EXPECT_EQ(static_cast<bool>(lock), c.taken);
    if (c.taken) {
      // Less than the 400 ms time-out, so a stale lock is taken over without waiting it out.
      EXPECT_LT(took, 0.3);
      EXPECT_EQ(read_file(lock_path), std::to_string(GetCurrentProcessId()) + "\n");
    } else {
      EXPECT_EQ(lock.error().kind, LockFailure::Kind::timed_out);
      EXPECT_GE(took, 0.39);
      // A failed attempt must leave the holder's file as it was.
      EXPECT_EQ(read_file(lock_path), "4242\n");
    }
  }
}

TEST(WinDeviceLock, ReleaseLeavesALockFileItDidNotCreate) {
  TempDir tmp;
  auto lock = acquire_device_lock(tmp.path(), 1s);
  ASSERT_TRUE(lock);
  // Another process judged this lock stale and took it over with a file of its own.
  fs::remove(tmp.path() / "device.lock");
  write_file(tmp.path() / "device.lock", "4242\n");
  release_device_lock(*lock);
  // The name is the same but the file is not ours, so release has to tell the two apart by more
  // than the path.
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), "4242\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);  // nothing left aside
}

TEST(WinDeviceLock, AFolderOfThatNameIsATakenLockNotAnError) {
  TempDir tmp;
  // A folder occupies the name as a file would, so the attempt is expected to wait and time out.
  fs::create_directory(tmp.path() / "device.lock");
  auto lock = acquire_device_lock(tmp.path(), 300ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::timed_out);
}

TEST(WinDeviceLock, FolderThatCannotBeMadeIsAnErrorWithTheSystemText) {
  TempDir tmp;
  // A plain file stands where a parent folder is needed, so the directory cannot be created and
  // waiting would not help.
  write_file(tmp.path() / "file", "x");
  auto lock = acquire_device_lock(tmp.path() / "file" / "signin", 300ms);
  ASSERT_FALSE(lock);
  EXPECT_EQ(lock.error().kind, LockFailure::Kind::error);
  EXPECT_FALSE(lock.error().message.empty());
  EXPECT_EQ(lock.error().message.find("system error"), std::string::npos) << lock.error().message;
}

TEST(WinStamp, WrittenWholeAndStrictlyIncreasing) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  // With neither the folder nor the file present the stamp reads as 0; the write that follows has
  // to create the folder.
  EXPECT_EQ(read_signed_out_at(dir), 0);
  const auto first = write_signed_out_stamp(dir);
  ASSERT_TRUE(first);
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(*first) + "\n");
  EXPECT_EQ(read_signed_out_at(dir), *first);

  // A longer old text: the new stamp replaces all of it.
  write_file(dir / "signed-out-at", std::string(40, ' ') + "5\n");
  const auto second = write_signed_out_stamp(dir);
  ASSERT_TRUE(second);
  // Not strictly greater, because the file held 5 in between and both stamps may come from the
  // same millisecond of the clock.
  EXPECT_GE(*second, *first);
  EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(*second) + "\n");

  write_file(dir / "signed-out-at", "99999999999999999\n");  // far in the future
  const auto third = write_signed_out_stamp(dir);
  ASSERT_TRUE(third);
  // The stored stamp is ahead of the clock, so the new one is the old plus one: 99999999999999999
  // gives 100000000000000000.
  EXPECT_EQ(*third, 100000000000000000);
}

TEST(WinClock, NowMsFollowsTheSystemClock) {
  FILETIME ft{};
  GetSystemTimeAsFileTime(&ft);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  const long long ticks = static_cast<long long>((static_cast<unsigned long long>(ft.dwHighDateTime) << 32) |
                                                 ft.dwLowDateTime);
  // A FILETIME counts 100 ns ticks from 1601; the subtraction moves the start to 1970, and 10'000
  // ticks make a millisecond.
  const long long system_ms = (ticks - 116'444'736'000'000'000LL) / 10'000;
  const long long ours = now_ms();
  // The two clocks are read one after the other, so a second of difference is allowed.
  EXPECT_LE(std::llabs(ours - system_ms), 1000);
  EXPECT_GT(ours, 1'600'000'000'000LL);  // after 2020
}

}  // namespace
}  // namespace kavet::signin
