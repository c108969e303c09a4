#include "main/update.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "main/process.hpp"
#include "main/update_file.hpp"
#include "main/utf8.hpp"
#include "webshell/app.hpp"

namespace kavet {

namespace fs = std::filesystem;

namespace {

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Paths go to the page as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& p) {
  const std::string text = update_file::system_text(p);
  std::string out;
  out.reserve(text.size());
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    out += c < 0 ? std::string_view("\xEF\xBF\xBD") : bytes;
  });
  return out;
}

constexpr std::string_view kReplaced = "download file was replaced";

std::shared_ptr<UpdateSlot> slot_of(webshell::App& app) {
  // Set-up registers it; registering here too keeps the commands sound without it.
  app.manage_if_absent<UpdateSlot>([] { return new UpdateSlot(); });
  return app.state<UpdateSlot>();
}


}  // namespace

std::optional<InstallerKind> installer_kind(std::string_view name) {
  const std::string lower = ascii_lower(name);
  if (ends_with(lower, ".exe")) return InstallerKind::Exe;
  if (ends_with(lower, ".msi")) return InstallerKind::Msi;
  if (ends_with(lower, ".appimage")) return InstallerKind::AppImage;
  if (ends_with(lower, ".deb")) return InstallerKind::Deb;
  return std::nullopt;
}

std::expected<std::string, std::string> installer_file_name(std::string_view filename) {
  auto slash = filename.find_last_of("/\\");
  if (slash != std::string_view::npos) filename.remove_prefix(slash + 1);
  std::string name;
  name.reserve(filename.size());
  for (char c : filename) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_';
    if (keep) name += c;
  }
  auto first = name.find_first_not_of('.');
  if (first == std::string::npos) {
    name.clear();
  } else {
    name = name.substr(first, name.find_last_not_of('.') - first + 1);
  }
  if (name.empty() || name.size() > 128) return std::unexpected(std::string("bad installer name"));
  if (!installer_kind(name)) return std::unexpected(std::string("unsupported installer kind"));
  return name;
}

std::int32_t update_percent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return -1;
  double percent = std::round(double(received) / double(total) * 100.0);
  if (percent > 100.0) percent = 100.0;
  return std::int32_t(percent);
}

std::string update_progress_json(std::uint64_t received, std::uint64_t total, std::int32_t percent) {
  return "{\"received\":" + std::to_string(received) + ",\"total\":" + std::to_string(total) +
         ",\"percent\":" + std::to_string(percent) + "}";
}

InstallerCommand installer_command(const fs::path& path) {
  const std::string file = update_file::system_text(path);
  const std::string last = ascii_lower(update_file::system_text(path.filename()));
  if (ends_with(last, ".exe") || ends_with(last, ".msi")) {
    return {"cmd", {"/C", "start", "", file, "/S", "/UPDATE", "/R"}, false};
  }
  if (ends_with(last, ".appimage")) return {file, {}, true};
  return {"xdg-open", {file}, false};
}

std::expected<fs::path, std::string> download_folder() {
  // Not required to exist: begin creates it and any missing folders above it.
  auto temp = update_file::temp_folder();
  if (!temp) return std::unexpected(temp.error());
  return *temp / "kavet-update";
}

std::expected<void, std::string> start_detached(const InstallerCommand& command) {
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  // The installer outlives us; it gets none of our other descriptors (webview sockets, ...).
  auto pid = spawn_process(argv, {.quiet_output = true, .close_other_fds = true});
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
  return {};
}

std::expected<std::string, std::string> update_begin(webshell::App& app, const std::string& filename,
                                                     std::uint64_t total) {
  auto name = installer_file_name(filename);
  if (!name) return std::unexpected(name.error());
  auto dir = download_folder();
  if (!dir) return std::unexpected(dir.error());
  auto created = update_file::create_fresh(*dir, *name);
  if (!created) return std::unexpected(created.error());

  fs::path path = *dir / *name;
  auto slot = slot_of(app);
  auto stored = slot->with_lock([&](std::optional<UpdateDownload>& download) {
    download = UpdateDownload{path, total, 0, *created};
  });
  if (!stored) return std::unexpected(stored.error());
  return path_text(path);
}

std::expected<std::uint64_t, std::string> update_chunk(webshell::App& app, std::string_view data) {
  // Checked whole first, so a chunk that does not decode writes nothing; then decoded piece by
  // piece straight into the file, never held decoded in full.
  const auto text = base64_extent(data);
  if (!text) return std::unexpected(std::string("bad base64"));

  auto slot = slot_of(app);
  std::uint64_t total = 0;
  auto appended = slot->with_lock(
      [&](std::optional<UpdateDownload>& download) -> std::expected<std::uint64_t, std::string> {
        if (!download) return std::unexpected(std::string("no download in progress"));
        Base64Pieces decoder;
        std::string_view rest = *text;
        auto written = update_file::append_pieces(download->path, [&](std::uint8_t* buffer, std::size_t room) {
          std::size_t take = std::min(rest.size(), (room - Base64Pieces::room_for(0)) / 3 * 4);
          std::size_t n = 0;
          // A piece of white space alone decodes to nothing; go on to the next one.
          while (n == 0 && !rest.empty()) {
            n = decoder.decode(rest.substr(0, take), buffer);
            rest.remove_prefix(take);
            take = std::min(rest.size(), take);
          }
          return n;
        });
        if (!written) return std::unexpected(written.error());
        download->received += *written;
        total = download->total;
        return download->received;
      });
  if (!appended) return std::unexpected(appended.error());
  if (!*appended) return std::unexpected(appended->error());
  const std::uint64_t received = **appended;

  // A page that misses one progress event still gets the count as the reply.
  (void)app.emit_json_text("kavet://update-progress",
                           update_progress_json(received, total, update_percent(received, total)));
  return received;
}

std::expected<std::string, std::string> update_install(webshell::App& app) {
  auto slot = slot_of(app);
  auto copied = slot->with_lock(
      [](std::optional<UpdateDownload>& download) -> std::optional<UpdateDownload> { return download; });
  if (!copied) return std::unexpected(copied.error());
  if (!*copied) return std::unexpected(std::string("no download in progress"));
  const UpdateDownload record = **copied;

  // Only the file begin created is started: anything else at its name now is someone else's.
  const update_file::Inspection file = update_file::inspect(record.path, record.file);
  if (file.found == update_file::Found::Foreign) return std::unexpected(std::string(kReplaced));
  if (file.found == update_file::Found::Missing || file.size == 0 || file.size != record.received) {
    return std::unexpected(std::string("incomplete download"));
  }
  if (record.total != 0 && record.total != record.received) {
    return std::unexpected(std::string("size mismatch"));
  }

  const InstallerCommand command = installer_command(record.path);
  if (command.make_executable) {
    if (auto runnable = update_file::make_runnable(record.path); !runnable)
      return std::unexpected("Failed to start installer: " + runnable.error());
  }
  if (auto started = start_detached(command); !started) {
    return std::unexpected("Failed to start installer: " + started.error());
  }

  webshell::App* target = &app;
  auto exit_after_installer_start = [target] {
    std::this_thread::sleep_for(std::chrono::nanoseconds(900'000'000));
    if (!target->exit(0)) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  };
  try {
    std::thread(exit_after_installer_start).detach();
  } catch (const std::system_error&) {
    // The installer is already running and needs us gone; ask now rather than never.
    if (!app.exit(0)) {
      std::fflush(nullptr);
      std::_Exit(0);
    }
  }
  return path_text(record.path);
}

}  // namespace kavet
