// The sign-in directory's file primitives on Windows. Files are opened with
// FILE_FLAG_OPEN_REPARSE_POINT and refused when they turn out to be a link, so nothing here
// is ever done through a symbolic link or junction.
#include "net/fs.hpp"

#include <windows.h>

#include <atomic>
#include <system_error>

#include "net/record.hpp"
#include "net/win32.hpp"

namespace kavet::signin {
namespace {

// FILETIME counts 100 ns intervals since 1601-01-01 UTC.
constexpr std::int64_t kTicksFrom1601To1970 = 116'444'736'000'000'000;

std::int64_t ticks_since_1970(const FILETIME& t) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970;
}

std::int64_t wall_ticks_since_1970() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return ticks_since_1970(now);
}

}  // namespace

std::int64_t now_ms() {
  const std::int64_t ticks = wall_ticks_since_1970();
  return ticks < 0 ? 0 : ticks / 10'000;
}

namespace platform {
namespace fs = std::filesystem;

namespace {

std::string last_error_text() { return win32::system_message(GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

bool is_link(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool is_plain_file(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool write_all(HANDLE h, std::string_view text) {
  while (!text.empty()) {
    DWORD n = 0;
    const DWORD chunk = text.size() > 0x10000 ? 0x10000 : static_cast<DWORD>(text.size());
    if (!WriteFile(h, text.data(), chunk, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace

fs::path temp_folder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return fs::path(L"C:\\Windows\\Temp");
  return fs::path(std::wstring(buffer, n));
}

std::expected<void, std::string> create_directories(const fs::path& directory) {
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) {
    // The system's own text for a Windows error code; the C library's for an errno value.
    if (ec.category() == std::system_category()) {
      return std::unexpected(win32::system_message(static_cast<unsigned long>(ec.value())));
    }
    return std::unexpected(ec.message());
  }
  return {};
}

std::expected<void, std::string> create_private_directory(const fs::path& directory) {
  // The temporary folder is the user's own (inside the profile), and a folder made in it
  // inherits its access rights: nobody else can write there.
  if (!CreateDirectoryW(directory.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::expected<void, std::string> check_private_directory(const fs::path& directory) {
  const DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(last_error_text());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || is_link(attributes)) {
    return std::unexpected(std::string("the sign-in directory is not a directory"));
  }
  return {};
}

std::optional<FileStamp> stat_file(const fs::path& path) {
  // No access rights asked: reading the attributes blocks no other process's delete or write.
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.modified_ns = ticks_since_1970(info.ftLastWriteTime) * 100;
  stamp.regular = is_plain_file(info);
  return stamp;
}

std::int64_t wall_clock_ns() { return wall_ticks_since_1970() * 100; }

std::int64_t process_id() { return static_cast<std::int64_t>(GetCurrentProcessId()); }

std::expected<void, CreateNewFailure> create_new_file(const fs::path& path, std::string_view text) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.ok()) {
    (void)write_all(h.get(), text);
    return {};
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) return std::unexpected(CreateNewFailure{true, {}});
  // A name whose file another process has just deleted while a handle on it is still open
  // cannot be created for a moment and answers "access denied"; so does a directory of that
  // name. Both are a name that is taken, not a failure of the folder.
  if (err == ERROR_ACCESS_DENIED) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return std::unexpected(CreateNewFailure{true, {}});
    const DWORD why = GetLastError();
    if (why == ERROR_ACCESS_DENIED || why == ERROR_DELETE_PENDING) return std::unexpected(CreateNewFailure{true, {}});
  }
  return std::unexpected(CreateNewFailure{false, win32::system_message(err)});
}

std::optional<std::string> read_file(const fs::path& path) {
  Handle h(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) || !is_plain_file(info)) return std::nullopt;
  std::string text;
  char buf[512];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    text.append(buf, n);
  }
  return text;
}

bool replace_file(const fs::path& path, std::string_view text) {
  Handle h(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.ok()) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) || !is_plain_file(info)) return false;
  if (!SetEndOfFile(h.get())) return false;  // the handle is at offset 0: truncates
  return write_all(h.get(), text);
}

std::expected<void, std::string> remove_file(const fs::path& path) {
  if (!DeleteFileW(path.c_str())) return std::unexpected(last_error_text());
  return {};
}

std::expected<bool, std::string> remove_file_if_same(const fs::path& path, const FileStamp& judged) {
  if (!judged.regular) {
    const auto now = stat_file(path);
    if (!now || !same_file(*now, judged)) return false;
    if (!DeleteFileW(path.c_str())) {
      if (GetLastError() == ERROR_FILE_NOT_FOUND) return false;
      return std::unexpected(last_error_text());
    }
    return true;
  }
  // Move the file to a name of our own first, check what was moved, and put it back (unless
  // a new file took the name meanwhile) when it is not the file judged.
  static std::atomic<unsigned> counter{0};
  fs::path aside = path;
  aside += L".gone-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1));
  if (!MoveFileExW(path.c_str(), aside.c_str(), 0)) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return false;
    return std::unexpected(win32::system_message(err));
  }
  const auto moved = stat_file(aside);
  const bool same = moved && same_file(*moved, judged);
  if (!same && MoveFileExW(aside.c_str(), path.c_str(), 0)) return false;
  DeleteFileW(aside.c_str());
  return same;
}

}  // namespace platform
}  // namespace kavet::signin
