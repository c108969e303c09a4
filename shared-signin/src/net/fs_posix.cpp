// The sign-in directory's file primitives on POSIX systems.
#include "net/fs.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "net/record.hpp"

namespace kavet::signin {

std::int64_t now_ms() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ms_since_epoch(ts);
}

namespace platform {
namespace fs = std::filesystem;

namespace {

std::string system_message(int err) { return std::error_code(err, std::generic_category()).message(); }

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

std::int64_t to_ns(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

fs::path temp_folder() {
  if (const char* t = std::getenv("TMPDIR"); t && *t) return fs::path(t);
  return fs::path("/tmp");
}

std::expected<void, std::string> create_directories(const fs::path& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<void, std::string> create_private_directory(const fs::path& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(system_message(errno));
  return {};
}

std::expected<void, std::string> check_private_directory(const fs::path& directory) {
  struct stat st {};
  if (::lstat(directory.c_str(), &st) != 0) return std::unexpected(system_message(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(std::string("the sign-in directory is not a directory"));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(std::string("the sign-in directory belongs to another user"));
  }
  return {};
}

std::optional<FileStamp> stat_file(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   to_ns(st.st_mtim), S_ISREG(st.st_mode)};
}

std::int64_t wall_clock_ns() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return to_ns(now);
}

std::int64_t process_id() { return static_cast<std::int64_t>(::getpid()); }

std::expected<void, CreateNewFailure> create_new_file(const fs::path& path, std::string_view text) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0644);
    if (fd >= 0) {
      (void)write_all(fd, text);
      ::close(fd);
      return {};
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EEXIST) return std::unexpected(CreateNewFailure{true, {}});
    return std::unexpected(CreateNewFailure{false, system_message(err)});
  }
}

namespace {

// Opens a plain file only. O_NONBLOCK keeps a FIFO from holding the open (until a writer or
// a reader comes); fstat on what was opened then refuses anything but a regular file.
int open_regular(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | kOpenFlags, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

std::optional<std::string> read_file(const fs::path& path) {
  const int fd = open_regular(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

bool replace_file(const fs::path& path, std::string_view text) {
  // Truncated only once it is known to be a plain file.
  const int fd = open_regular(path, O_WRONLY | O_CREAT);
  if (fd < 0) return false;
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  const bool ok = write_all(fd, text);
  ::close(fd);
  return ok;
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(system_message(errno));
  return {};
}

std::expected<bool, std::string> remove_file_if_same(const fs::path& path, const FileStamp& judged) {
  if (!judged.regular) {
    // Only a plain file can be moved aside and checked; anything else is removed as it is
    // (a directory cannot be, which is an error).
    const auto now = stat_file(path);
    if (!now) return false;
    if (!same_file(*now, judged)) return false;
    if (::unlink(path.c_str()) != 0) {
      if (errno == ENOENT) return false;
      return std::unexpected(system_message(errno));
    }
    return true;
  }
  // Move the file to a name of our own first: what we moved is then checked at leisure, and
  // if it is not the file judged it goes back under its name, unless a new one stands there.
  static std::atomic<unsigned> counter{0};
  fs::path aside = path;
  aside += ".gone-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(system_message(errno));
  }
  const auto moved = stat_file(aside);
  const bool same = moved && same_file(*moved, judged);
  if (!same) (void)::link(aside.c_str(), path.c_str());  // fails when a new file took the name: fine
  ::unlink(aside.c_str());
  return same;
}

}  // namespace platform
}  // namespace kavet::signin
