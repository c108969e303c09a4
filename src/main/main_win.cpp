// kavet-desktop.exe: the Windows build. It has the one-shot sign-in modes; the window itself
// needs WebView2, which this build does not include.
#include <windows.h>
#include <shellapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "main/one_shot.hpp"

namespace {

// The process arguments as UTF-8, the program path first. An argument that is not valid
// UTF-16 keeps its replacement characters: it can never equal a switch.
std::vector<std::string> utf8_arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) {
    const int len = static_cast<int>(wcslen(wide[i]));
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], len, nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide[i], len, arg.data(), n, nullptr, nullptr);
    args.push_back(std::move(arg));
  }
  LocalFree(wide);
  return args;
}

}  // namespace

int main() {
  // The one-shot lines end in a bare line feed, as on every other system.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);

  kavet::run_one_shot(utf8_arguments());

  std::fputs("kavet desktop shell: this Windows build has no window (it needs WebView2)\n", stderr);
  return 1;
}
