// The download file on disk, behind one interface with one implementation per platform. The
// folder lies in the temporary folder, where others may have left anything under our names, so
// begin always starts from a file it has just created itself and install checks that it is
// still that file.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kavet::update_file {

// Which file a name stood for when it was created: device and inode (volume serial number and
// file index on Windows).
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  bool operator==(const FileId&) const = default;
};

// The system's temporary folder as configured, whether or not it exists. Error: the system's text.
std::expected<std::filesystem::path, std::string> temp_folder();

// The path in the 8-bit form that process start and the page take: its own bytes on POSIX, its
// UTF-8 on Windows (whose paths are UTF-16; a lone surrogate becomes U+FFFD).
std::string system_text(const std::filesystem::path& path);

// Opens `dir`, creating it (private to this user) and any missing folders above it; removes
// whatever stands at `name` in it and creates there a new empty file, exclusively, never through
// a link and without blocking. Errors: "download folder is not a private directory" or the
// system's text.
std::expected<FileId, std::string> create_fresh(const std::filesystem::path& dir, const std::string& name);

// Appends what `next` produces through one open of the existing file: each call fills the buffer
// it is given (`room` bytes) and returns how many bytes it put there; 0 ends. The file is opened
// even when nothing comes. Returns the bytes appended; error: the system's text.
using Producer = std::function<std::size_t(std::uint8_t* buffer, std::size_t room)>;
std::expected<std::uint64_t, std::string> append_pieces(const std::filesystem::path& file, const Producer& next);

enum class Found { Missing, Foreign, Ours };
struct Inspection {
  Found found = Found::Missing;
  std::uint64_t size = 0;
};
// Missing: nothing can be read at `file`. Foreign: something is there that is not the file
// created as `id` (another owner, not a regular file, more than one link, another file; on
// Windows a reparse point, a folder or a device, more than one link, another file).
Inspection inspect(const std::filesystem::path& file, const FileId& id);

// Lets the owner run the file (the installer is the downloaded file itself); nothing to do on
// Windows. Error: the system's text.
std::expected<void, std::string> make_runnable(const std::filesystem::path& file);

}  // namespace kavet::update_file
