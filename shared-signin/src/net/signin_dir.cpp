#include "net/signin_dir.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>
#include <thread>

#include "net/fs.hpp"
#include "net/record.hpp"
#include "net/text.hpp"

namespace kavet::signin {
namespace fs = std::filesystem;

namespace {

const char* env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

fs::path without_trailing_separators(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Checks, without creating anything, that a directory in the shared temporary folder is ours.
std::expected<void, std::string> check_private_dir(const fs::path& directory) {
  return platform::check_private_directory(directory);
}

}  // namespace

std::uint32_t home_hash(std::optional<std::string_view> home) {
  std::uint32_t h = 0x84222325u;
  if (home) {
    for (unsigned char b : *home) h = (h ^ b) * 0x1b3u;
  }
  return h;
}

fs::path temp_folder() { return platform::temp_folder(); }

fs::path signin_dir() {
  if (const char* dir = env_nonempty("KAVET_SIGNIN_DIR")) return fs::path(dir);
  fs::path base;
  if (const char* run = env_nonempty("XDG_RUNTIME_DIR")) {
    base = run;
  } else {
    base = temp_folder();
  }
  std::optional<std::string_view> home;
  if (const char* h = std::getenv("HOME"); h && is_valid_utf8(h)) home = h;
  char name[32];
  std::snprintf(name, sizeof name, "kavet-signin-%08x", static_cast<unsigned>(home_hash(home)));
  return base / name;
}

bool in_shared_temp_folder(const fs::path& directory) {
  std::error_code ec1, ec2;
  const fs::path dir = without_trailing_separators(fs::absolute(directory, ec1));
  const fs::path tmp = without_trailing_separators(fs::absolute(temp_folder(), ec2));
  if (ec1 || ec2) return true;  // cannot tell: apply the stricter rule
  return dir.parent_path() == tmp;
}

std::expected<void, std::string> prepare_signin_dir(const fs::path& directory) {
  if (in_shared_temp_folder(directory)) {
    const fs::path dir = without_trailing_separators(directory);
    if (auto made = platform::create_directories(dir.parent_path()); !made) return made;
    if (auto made = platform::create_private_directory(dir); !made) return made;
    return check_private_dir(dir);
  }
  return platform::create_directories(directory);
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : path_(std::move(other.path_)), created_(other.created_), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    created_ = other.created_;
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (!held_) return;
  held_ = false;
  if (created_) {
    (void)platform::remove_file_if_same(path_, *created_);
  } else {
    (void)platform::remove_file(path_);
  }
}

void release_device_lock(DeviceLock& lock) { lock.release(); }

bool lock_age_is_stale(std::int64_t age_ns) { return age_ns > 20'000'000'000; }

namespace {

bool older_than(const platform::FileStamp& stamp, std::int64_t limit_ns) {
  const __int128 age = static_cast<__int128>(platform::wall_clock_ns()) - stamp.modified_ns;
  return age > limit_ns;
}

bool stamp_is_stale(const platform::FileStamp& stamp) {
  const __int128 age = static_cast<__int128>(platform::wall_clock_ns()) - stamp.modified_ns;
  if (age > std::numeric_limits<std::int64_t>::max()) return true;
  if (age < std::numeric_limits<std::int64_t>::min()) return false;
  return lock_age_is_stale(static_cast<std::int64_t>(age));
}

// A take-over lasts well under a millisecond; a guard older than this was left by a process
// that died in the middle of one.
constexpr std::int64_t kTakeOverGuardStaleNs = 2'000'000'000;

// Removes the stale lock file judged, under a short guard of its own ("device.lock.takeover",
// create-new like the lock): only one process at a time judges and removes, it judges again
// under the guard, and it removes only that very file. Without the guard, two processes that
// both judged the old file stale could remove each other's fresh lock. Gives true when the
// stale lock was removed.
bool take_over_stale_lock(const fs::path& lock_path, const platform::FileStamp& judged) {
  fs::path guard = lock_path;
  guard += ".takeover";
  if (auto made = platform::create_new_file(guard, std::to_string(platform::process_id()) + "\n"); !made) {
    if (made.error().exists) {
      if (auto g = platform::stat_file(guard); g && older_than(*g, kTakeOverGuardStaleNs)) {
        (void)platform::remove_file_if_same(guard, *g);
      }
    }
    return false;
  }
  const auto own_guard = platform::stat_file(guard);
  bool removed = false;
  if (auto now = platform::stat_file(lock_path); now && platform::same_file(*now, judged) && stamp_is_stale(*now)) {
    auto gone = platform::remove_file_if_same(lock_path, *now);
    removed = gone && *gone;
  }
  if (own_guard) (void)platform::remove_file_if_same(guard, *own_guard);
  return removed;
}

}  // namespace

std::expected<DeviceLock, LockFailure> acquire_device_lock(const fs::path& directory,
                                                           std::chrono::nanoseconds timeout) {
  if (auto ready = prepare_signin_dir(directory); !ready) {
    return std::unexpected(LockFailure{LockFailure::Kind::error, ready.error()});
  }
  const fs::path lock_path = directory / "device.lock";
  const auto start = std::chrono::steady_clock::now();
  bool late_retry = false;
  for (;;) {
    auto created = platform::create_new_file(lock_path, std::to_string(platform::process_id()) + "\n");
    if (created) return DeviceLock(lock_path, platform::stat_file(lock_path));  // the content is informative only
    if (!created.error().exists) {
      return std::unexpected(LockFailure{LockFailure::Kind::error, std::move(created.error().message)});
    }
    const bool out_of_time = std::chrono::steady_clock::now() - start >= timeout;
    // An unreadable modification time counts as fresh. A stale lock that was removed is
    // tried again at once; one that cannot be removed (a directory of that name, a read-only
    // directory) waits like a fresh one, so the time-out holds on every path.
    if (auto stamp = platform::stat_file(lock_path); stamp && stamp_is_stale(*stamp)) {
      if (take_over_stale_lock(lock_path, *stamp) && (!out_of_time || !late_retry)) {
        late_retry = out_of_time;
        continue;
      }
    }
    if (out_of_time) return std::unexpected(LockFailure{LockFailure::Kind::timed_out, {}});
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

std::int64_t parse_signed_out_at(std::string_view text) {
  if (!is_valid_utf8(text)) return 0;
  text = trim_unicode_space(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate towards the sign so that the most negative value parses too.
  std::int64_t value = 0;
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    const int d = c - '0';
    if (negative) {
      if (value < (min + d) / 10) return 0;
      value = value * 10 - d;
    } else {
      if (value > (max - d) / 10) return 0;
      value = value * 10 + d;
    }
  }
  return value;
}

std::int64_t read_signed_out_at(const fs::path& directory) {
  if (in_shared_temp_folder(directory) && !check_private_dir(without_trailing_separators(directory))) return 0;
  const fs::path file = directory / "signed-out-at";
  const auto text = platform::read_file(file);
  if (!text) return 0;
  return parse_signed_out_at(*text);
}

std::int64_t next_signed_out_stamp(std::int64_t previous, std::int64_t now) {
  // previous + 1, saturating: the largest stamp stays the largest.
  const std::int64_t after = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
  return now > after ? now : after;
}

std::optional<std::int64_t> write_signed_out_stamp(const fs::path& directory) {
  if (!prepare_signin_dir(directory)) {
    // Outside the shared temporary folder a failure to create is ignored and the write is
    // still tried; inside it, a refused directory is never written to.
    if (in_shared_temp_folder(directory)) return std::nullopt;
  }
  const std::int64_t stamp = next_signed_out_stamp(read_signed_out_at(directory), now_ms());
  const fs::path file = directory / "signed-out-at";
  if (!platform::replace_file(file, std::to_string(stamp) + "\n")) return std::nullopt;
  return stamp;
}

}  // namespace kavet::signin
