// The download file on Windows. The temporary folder is the user's own here, yet anything may
// have been left under the installer's name (an old read-only copy, a folder, a link), so begin
// removes whatever stands there without following it and then creates the file with CREATE_NEW;
// install checks by volume serial number and file index that the name still holds that file.
#include <windows.h>

#include <algorithm>
#include <memory>

#include "main/update_file.hpp"
#include "main/wide_win.hpp"

namespace kavet::update_file {

namespace fs = std::filesystem;

namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  explicit Handle(HANDLE handle) : h(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h);
  }
  bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

std::string last_error_text() { return win::error_text(GetLastError()); }

constexpr std::string_view kNotPrivate = "download folder is not a private directory";
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry at `path` itself: a symbolic link or junction is opened, never followed, and a
// folder opens like a file.
HANDLE open_entry(const fs::path& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_plain_file(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

FileId id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Creates `dir` and, as mkdir -p would, whatever is missing above it.
std::expected<void, std::string> make_folders(const fs::path& dir) {
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return {};
  const fs::path parent = dir.parent_path();
  if (error != ERROR_PATH_NOT_FOUND || parent.empty() || parent == dir) return std::unexpected(win::error_text(error));
  if (auto made = make_folders(parent); !made) return made;
  if (CreateDirectoryW(dir.c_str(), nullptr)) return {};
  error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return {};
  return std::unexpected(win::error_text(error));
}

// Removes the entry at `path` without following it: a file (read-only too), an empty folder, or
// a link or junction itself. Nothing there is fine.
std::expected<void, std::string> remove_entry(const fs::path& path) {
  Handle entry(open_entry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll));
  if (!entry.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {};
    return std::unexpected(win::error_text(error));
  }
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(entry.h, FileBasicInfo, &basic, sizeof basic)) {
    return std::unexpected(last_error_text());
  }
  if (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) {
    // Deleting refuses a read-only entry; only its attributes change (zero times stay as they are).
    FILE_BASIC_INFO writable{};
    writable.FileAttributes = basic.FileAttributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (writable.FileAttributes == 0) writable.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(entry.h, FileBasicInfo, &writable, sizeof writable)) {
      return std::unexpected(last_error_text());
    }
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  if (!SetFileInformationByHandle(entry.h, FileDispositionInfo, &dispose, sizeof dispose)) {
    return std::unexpected(last_error_text());
  }
  return {};  // gone when the handle closes
}

}  // namespace

std::expected<fs::path, std::string> temp_folder() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetTempPathW(DWORD(temp.size()), temp.data());
    if (n == 0) return std::unexpected(last_error_text());
    if (n < temp.size()) {
      temp.resize(n);
      return fs::path(temp);
    }
    temp.resize(n + 1);
  }
}

std::string system_text(const fs::path& path) { return win::to_utf8(path.native()); }

std::expected<FileId, std::string> create_fresh(const fs::path& dir, const std::string& name) {
  if (auto made = make_folders(dir); !made) return std::unexpected(made.error());
  // Held open without delete sharing while the file is made, so the folder checked here cannot
  // be renamed away or replaced by a junction in the meantime.
  Handle folder(open_entry(dir, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE));
  if (!folder.valid()) return std::unexpected(last_error_text());
  BY_HANDLE_FILE_INFORMATION folder_info{};
  if (!GetFileInformationByHandle(folder.h, &folder_info)) return std::unexpected(last_error_text());
  if ((folder_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (folder_info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return std::unexpected(std::string(kNotPrivate));
  }

  const fs::path path = dir / fs::path(win::to_wide(name));
  if (auto removed = remove_entry(path); !removed) return std::unexpected(removed.error());
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return std::unexpected(last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.h, &info)) return std::unexpected(last_error_text());
  return id_of(info);
}

std::expected<std::uint64_t, std::string> append_pieces(const fs::path& file, const Producer& next) {
  Handle out(CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!out.valid()) return std::unexpected(last_error_text());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(out.h, &info)) return std::unexpected(last_error_text());
  // A link put at the name is neither followed nor written into.
  if (!is_plain_file(info)) return std::unexpected(win::error_text(ERROR_CANT_ACCESS_FILE));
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
      DWORD w = 0;
      if (!WriteFile(out.h, buffer.get() + written, DWORD(n - written), &w, nullptr))
        return std::unexpected(last_error_text());
      if (w == 0) return std::unexpected(win::error_text(ERROR_WRITE_FAULT));
      written += w;
    }
    total += n;
  }
}

Inspection inspect(const fs::path& file, const FileId& id) {
  Handle entry(open_entry(file, FILE_READ_ATTRIBUTES, kShareAll));
  if (!entry.valid()) return {Found::Missing, 0};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(entry.h, &info)) return {Found::Missing, 0};
  if (!is_plain_file(info) || info.nNumberOfLinks != 1 || id_of(info) != id) return {Found::Foreign, 0};
  return {Found::Ours, (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

std::expected<void, std::string> make_runnable(const fs::path&) { return {}; }

}  // namespace kavet::update_file
