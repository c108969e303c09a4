// The file and clock primitives the sign-in directory needs, one implementation per system
// (fs_posix.cpp here). The lock protocol, the staleness rule and the stamp format are shared
// logic in signin_dir.cpp; nothing here knows about them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavet::signin::platform {

// The system's temporary folder (TMPDIR when set and not empty, else /tmp).
std::filesystem::path temp_folder();

// Creates the directory with all missing parents; the error is the system's message.
std::expected<void, std::string> create_directories(const std::filesystem::path& directory);

// Creates the directory itself (its parents must exist) readable by this user only, unless it
// exists already; the error is the system's message.
std::expected<void, std::string> create_private_directory(const std::filesystem::path& directory);

// Checks, without creating anything, that the path is a real directory (not a link) owned by
// this user.
std::expected<void, std::string> check_private_directory(const std::filesystem::path& directory);

// Identity and modification time of a file, read without following a symbolic link.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;         // inode / file index
  std::int64_t modified_ns = 0;   // wall clock, nanoseconds since 1970
  bool regular = false;           // a plain file (not a directory, FIFO, device, ...)
};
std::optional<FileStamp> stat_file(const std::filesystem::path& path);

// The wall clock in nanoseconds since 1970 (negative before it).
std::int64_t wall_clock_ns();

// This process's id, for the lock file's content.
std::int64_t process_id();

struct CreateNewFailure {
  bool exists = false;  // the system's "already exists"
  std::string message;  // the system's message otherwise
};

// Creates the file only if no file of that name exists, writes the text (a write failure is
// ignored) and closes it at once.
std::expected<void, CreateNewFailure> create_new_file(const std::filesystem::path& path, std::string_view text);

// The whole content of a plain file, never through a symbolic link and never waiting on
// what is not a plain file (a FIFO, a device): nullopt when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Creates or truncates a plain file, never through a symbolic link and never waiting on or
// writing into what is not a plain file, and writes the text.
bool replace_file(const std::filesystem::path& path, std::string_view text);

// Removes the file; the error is the system's message.
std::expected<void, std::string> remove_file(const std::filesystem::path& path);

// True when both stamps are of one and the same file, unchanged since.
inline bool same_file(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.file == b.file && a.modified_ns == b.modified_ns && a.regular == b.regular;
}

// Removes the file only when it is still the very file judged (same_file): true when it was
// removed, false when it was gone or another file stands there now (which is left in place);
// the error is the system's message.
std::expected<bool, std::string> remove_file_if_same(const std::filesystem::path& path, const FileStamp& judged);

}  // namespace kavet::signin::platform
