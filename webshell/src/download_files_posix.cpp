#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "download_files.hpp"

namespace webshell::detail {

namespace {

// Numbered names tried before giving up: far more than anyone keeps of one file.
constexpr int kMaxNumbered = 9999;

std::string system_text(int err) { return std::strerror(err); }

// Renames without replacing: renameat2 where the file system supports it, else a hard link
// (which also fails on an existing name) and the removal of the old name.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

std::string download_folder(const EnvLookup& getenv) {
  if (const char* dir = getenv("XDG_DOWNLOAD_DIR"); dir && *dir) return dir;
  const char* home = getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/Downloads";
}

std::string safe_file_name(std::string_view suggested) {
  auto slash = suggested.find_last_of('/');
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (char c : suggested) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    name.push_back(c);
  }
  auto first = name.find_first_not_of(' ');
  auto last = name.find_last_not_of(' ');
  name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_name(std::string_view name, int n) {
  if (n == 0) return std::string(name);
  // The extension is what follows the last dot, unless that dot begins the name (".bashrc").
  auto dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

std::expected<std::string, std::string> reserve_temporary(const std::string& folder, const std::string& name) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(folder + ": " + ec.message());
  std::string pattern = folder + "/." + name + ".XXXXXX.part";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = ::mkostemps(buf.data(), 5, O_CLOEXEC);
  if (fd < 0) {
    // A name near the system's limit leaves no room for the temporary's additions.
    if (errno != ENAMETOOLONG) return std::unexpected(folder + ": " + system_text(errno));
    std::string shorter = folder + "/.download.XXXXXX.part";
    buf.assign(shorter.begin(), shorter.end());
    buf.push_back('\0');
    fd = ::mkostemps(buf.data(), 5, O_CLOEXEC);
    if (fd < 0) return std::unexpected(folder + ": " + system_text(errno));
  }
  ::close(fd);
  return std::string(buf.data());
}

std::expected<std::string, std::string> move_into_place(const std::string& temporary, const std::string& folder,
                                                        const std::string& name) {
  for (int n = 0; n <= kMaxNumbered; ++n) {
    std::string target = folder + "/" + numbered_name(name, n);
    int err = rename_no_replace(temporary, target);
    if (err == 0) return target;
    if (err != EEXIST) {
      discard_temporary(temporary);
      return std::unexpected(target + ": " + system_text(err));
    }
  }
  discard_temporary(temporary);
  return std::unexpected(folder + ": no free name for " + name);
}

void discard_temporary(const std::string& temporary) {
  if (!temporary.empty()) ::unlink(temporary.c_str());
}

}  // namespace webshell::detail
