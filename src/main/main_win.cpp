// kavet-desktop.exe: the Windows build. Its window needs the WebView2 webview, which this build
// does not have, so only the one-shot sign-in modes run; without one of their switches the
// program says so and ends.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "main/one_shot.hpp"
#include "main/process_args.hpp"

int main(int argc, char** argv) {
  // The one-shot lines end in a bare line feed, as on Linux (not the C runtime's CR LF).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  const std::vector<std::string> args = kavet::process_arguments(argc, argv);
  kavet::run_one_shot(args);  // ends the process when a switch is given

  std::cerr << "kavet-desktop: this Windows build has no main window (it is built without the "
               "WebView2 webview); only --kavet-signin-state and --kavet-signout are available\n";
  return 1;
}
