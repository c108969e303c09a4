// Windows: the self-update's two system calls, the download folder in the temporary folder
// (GetTempPathW) and the installer's start. The start goes through spawn_process, whose Windows
// form gives cmd no console window and the installer no handles but the null device for its
// output; nothing waits for it.
#include <windows.h>

#include "main/process.hpp"
#include "main/update.hpp"
#include "main/wide_win.hpp"

namespace kavet {

std::expected<std::filesystem::path, std::string> download_folder() {
  std::wstring temp(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n = GetTempPathW(DWORD(temp.size()), temp.data());
    if (n == 0) return std::unexpected(win::error_text(GetLastError()));
    if (n < temp.size()) {
      temp.resize(n);
      break;
    }
    temp.resize(n + 1);
  }
  return std::filesystem::path(temp) / L"kavet-update";
}

std::expected<void, std::string> start_detached(const InstallerCommand& command) {
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto pid = spawn_process(argv, {.quiet_output = true, .close_other_fds = true});
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);  // releases its handle; it is not waited for
  return {};
}

}  // namespace kavet
