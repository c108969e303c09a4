// Self-update: the page streams an installer in base64 chunks into a private download folder,
// then asks for it to be started; the program exits 0.9 s later so that it can be replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "main/base64.hpp"
#include "main/update_file.hpp"

namespace webshell {
class App;
}

namespace kavet {

struct UpdateDownload {
  std::filesystem::path path;
  std::uint64_t total = 0;     // announced size; 0 means unknown
  std::uint64_t received = 0;  // bytes appended so far
  update_file::FileId file;    // the file begin created; install starts nothing else
};

// The process-wide download record. std::mutex does not poison itself, so `with_lock` marks the
// slot poisoned when an operation throws while holding it; later users get "state poisoned".
struct UpdateSlot {
  std::mutex mutex;
  bool poisoned = false;
  std::optional<UpdateDownload> download;

  // Runs `fn(download)` under the lock. Error "state poisoned" when an earlier holder threw.
  template <typename F>
  auto with_lock(F&& fn) -> std::expected<decltype(fn(download)), std::string> {
    std::lock_guard lock(mutex);
    if (poisoned) return std::unexpected(std::string("state poisoned"));
    try {
      if constexpr (std::is_void_v<decltype(fn(download))>) {
        fn(download);
        return {};
      } else {
        return fn(download);
      }
    } catch (...) {
      poisoned = true;
      throw;
    }
  }
};

enum class InstallerKind { Exe, Msi, AppImage, Deb };

// The download file name for the page's "filename": its last path component, reduced to ASCII
// letters, digits, "-", "." and "_", without leading or trailing dots, 1 to 128 bytes, ending
// in an installer kind. Errors: "bad installer name", "unsupported installer kind".
std::expected<std::string, std::string> installer_file_name(std::string_view filename);

// The kind of an installer file name (ASCII case-insensitive ending), if any.
std::optional<InstallerKind> installer_kind(std::string_view name);

// -1 when total is 0, else round(received / total * 100) capped at 100.
std::int32_t update_percent(std::uint64_t received, std::uint64_t total);

// {"received":…,"total":…,"percent":…} in that order, compact.
std::string update_progress_json(std::uint64_t received, std::uint64_t total, std::int32_t percent);

// How an installer is started: program (looked up in PATH unless it holds a slash) and
// arguments after the program name.
struct InstallerCommand {
  std::string program;
  std::vector<std::string> args;
  bool make_executable = false;  // the downloaded file itself runs, so it needs u+x first
};
InstallerCommand installer_command(const std::filesystem::path& path);

// "kavet-update" in the temporary folder (which need not exist yet).
std::expected<std::filesystem::path, std::string> download_folder();

// Starts `command` detached: stdout and stderr to /dev/null, stdin inherited, never waited for
// by the caller (a detached thread reaps it). Error: the system's text.
std::expected<void, std::string> start_detached(const InstallerCommand& command);

// The three update commands, after the dispatcher has read the page's arguments. Begin starts
// from a new file of its own, whatever stood at the name; install fails with "download file was
// replaced" when the name no longer holds that file, and starts nothing.
std::expected<std::string, std::string> update_begin(webshell::App& app, const std::string& filename,
                                                     std::uint64_t total);
std::expected<std::uint64_t, std::string> update_chunk(webshell::App& app, std::string_view data);
std::expected<std::string, std::string> update_install(webshell::App& app);

}  // namespace kavet
