/*
 * Creates one directory with owner-only access through POSIX calls, leaving the missing ancestors
 * to std::filesystem, and reports a failure as the path followed by the system's message.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "profile_folders.hpp"

namespace webshell::detail {

std::expected<void, std::string> make_private_folder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path folder(path);
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(folder.parent_path().string() + ": " + ec.message());
  // EEXIST also comes back when a regular file has this name, so the stat below decides whether it
  // is a directory.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(path + ": " + std::strerror(errno));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(path + ": " + std::strerror(errno));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(path + ": " + std::strerror(ENOTDIR));
  // An existing folder (an earlier version made it 0755) is closed too.
  if (::chmod(path.c_str(), 0700) != 0) return std::unexpected(path + ": " + std::strerror(errno));
  return {};
}

}  // namespace webshell::detail
