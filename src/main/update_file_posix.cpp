// The download file on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "main/update_file.hpp"

namespace kavet::update_file {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

constexpr std::string_view kNotPrivate = "download folder is not a private directory";

std::expected<void, std::string> make_folder(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return {};
  if (errno != ENOENT) return std::unexpected(errno_text(errno));
  // The temporary folder itself is missing: make it as mkdir -p would, then ours.
  std::error_code ec;
  fs::create_directories(dir.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(errno));
  return {};
}

// Opens the download folder, creating it 0700. It lies in the shared temporary folder, so it is
// used only when it is a real directory (not a link) owned by this user; a folder of ours with
// group or other access is closed to them before use.
std::expected<int, std::string> open_folder(const fs::path& dir) {
  if (auto made = make_folder(dir); !made) return std::unexpected(made.error());
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(std::string(kNotPrivate));
    return std::unexpected(errno_text(errno));
  }
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return std::unexpected(std::string(kNotPrivate));
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) return std::unexpected(errno_text(errno));
  guard.fd = -1;
  return fd;
}

FileId id_of(const struct stat& st) { return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)}; }

}  // namespace

std::expected<fs::path, std::string> temp_folder() {
  for (const char* var : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) return fs::path(v);
  }
  return fs::path("/tmp");
}

std::string system_text(const fs::path& path) { return path.native(); }

std::expected<FileId, std::string> create_fresh(const fs::path& dir, const std::string& name) {
  auto dir_fd = open_folder(dir);
  if (!dir_fd) return std::unexpected(dir_fd.error());
  Fd dir_guard(*dir_fd);

  // Whatever stands at the name (another user's file left while the folder was open to them, a
  // FIFO, a hard link to a file elsewhere, a symbolic link) goes: only a file created here and
  // now is trusted. Relative to the checked folder, so a folder swapped after the check is never
  // written into.
  if (::unlinkat(dir_guard.fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    if (errno != EISDIR || ::unlinkat(dir_guard.fd, name.c_str(), AT_REMOVEDIR) != 0)
      return std::unexpected(errno_text(errno));
  }
  int fd = ::openat(dir_guard.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                    0600);
  if (fd < 0) return std::unexpected(errno_text(errno));
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  return id_of(st);
}

std::expected<std::uint64_t, std::string> append_pieces(const fs::path& file, const Producer& next) {
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  Fd guard(fd);
  // Big enough that the system calls do not count, small enough to stay in the cache; kept per
  // thread, so that a stream of chunks does not fault a fresh one in for each.
  constexpr std::size_t kRoom = 256 * 1024;
  thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kRoom]);
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = next(buffer.get(), kRoom);
    if (n == 0) return total;
    std::size_t written = 0;
    while (written < n) {
      ssize_t w = ::write(fd, buffer.get() + written, n - written);
      if (w < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_text(errno));
      }
      written += std::size_t(w);
    }
    total += n;
  }
}

Inspection inspect(const fs::path& file, const FileId& id) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {Found::Missing, 0};
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 || id_of(st) != id)
    return {Found::Foreign, 0};
  return {Found::Ours, std::uint64_t(st.st_size)};
}

std::expected<void, std::string> make_runnable(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno_text(errno));
  Fd guard(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(fd, (st.st_mode & 07777) | S_IXUSR) != 0)
    return std::unexpected(errno_text(errno));
  return {};
}

}  // namespace kavet::update_file
