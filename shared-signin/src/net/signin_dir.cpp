#include "net/signin_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

#include "net/record.hpp"
#include "net/text.hpp"

namespace kavet::signin {
namespace fs = std::filesystem;

namespace {

const char* env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

std::string system_message(int err) { return std::error_code(err, std::generic_category()).message(); }

fs::path without_trailing_separators(fs::path p) {
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Files of the sign-in directory are never opened through a symbolic link.
constexpr int kOpenFlags = O_CLOEXEC | O_NOFOLLOW;

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Checks, without creating anything, that a directory in the shared temporary folder is ours.
std::expected<void, std::string> check_private_dir(const fs::path& directory) {
  struct stat st {};
  if (::lstat(directory.c_str(), &st) != 0) return std::unexpected(system_message(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("the sign-in directory is not a directory"));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(std::string("the sign-in directory belongs to another user"));
  }
  return {};
}

}  // namespace

std::uint32_t home_hash(std::optional<std::string_view> home) {
  std::uint32_t h = 0x84222325u;
  if (home) {
    for (unsigned char b : *home) h = (h ^ b) * 0x1b3u;
  }
  return h;
}

fs::path temp_folder() {
  if (const char* t = env_nonempty("TMPDIR")) return fs::path(t);
  return fs::path("/tmp");
}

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
    std::error_code ec;
    const fs::path dir = without_trailing_separators(directory);
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_message(errno));
    return check_private_dir(dir);
  }
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept : path_(std::move(other.path_)), held_(other.held_) {
  other.held_ = false;
}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::move(other.path_);
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

DeviceLock::~DeviceLock() { release(); }

void DeviceLock::release() {
  if (!held_) return;
  held_ = false;
  ::unlink(path_.c_str());
}

void release_device_lock(DeviceLock& lock) { lock.release(); }

bool lock_age_is_stale(std::int64_t age_ns) { return age_ns > 20'000'000'000; }

namespace {

// An unreadable modification time counts as fresh.
bool lock_is_stale(const fs::path& lock_path) {
  struct stat st {};
  if (::lstat(lock_path.c_str(), &st) != 0) return false;
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const __int128 now_ns = static_cast<__int128>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const __int128 mtime_ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  const __int128 age = now_ns - mtime_ns;
  if (age > std::numeric_limits<std::int64_t>::max()) return true;
  if (age < std::numeric_limits<std::int64_t>::min()) return false;
  return lock_age_is_stale(static_cast<std::int64_t>(age));
}

}  // namespace

std::expected<DeviceLock, LockFailure> acquire_device_lock(const fs::path& directory,
                                                           std::chrono::nanoseconds timeout) {
  if (auto ready = prepare_signin_dir(directory); !ready) {
    return std::unexpected(LockFailure{LockFailure::Kind::error, ready.error()});
  }
  const fs::path lock_path = directory / "device.lock";
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const int fd = ::open(lock_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0644);
    if (fd >= 0) {
      write_all(fd, std::to_string(::getpid()) + "\n");  // informative only
      ::close(fd);
      return DeviceLock(lock_path);
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err != EEXIST) return std::unexpected(LockFailure{LockFailure::Kind::error, system_message(err)});
    if (lock_is_stale(lock_path)) {
      ::unlink(lock_path.c_str());  // another process may have beaten us to it: fine
      continue;
    }
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return std::unexpected(LockFailure{LockFailure::Kind::timed_out, {}});
    }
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
  const int fd = ::open(file.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return 0;
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return 0;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse_signed_out_at(text);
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
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0644);
  if (fd < 0) return std::nullopt;
  const bool ok = write_all(fd, std::to_string(stamp) + "\n");
  ::close(fd);
  if (!ok) return std::nullopt;
  return stamp;
}

}  // namespace kavet::signin
