/*
 * Takes the arguments from the wide command line and converts each to UTF-8, falling back to argv
 * when the split fails.
 */
#include "main/process_args.hpp"

#include <windows.h>
#include <shellapi.h>

#include "main/wide_win.hpp"

namespace kavet {

std::vector<std::string> process_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};  // out of memory: the C runtime's reading
  std::vector<std::string> out;
  out.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) out.push_back(win::to_utf8(wide[i]));
  // The array and its strings are one block, so it is freed only after the conversions.
  LocalFree(wide);
  return out;
}

}  // namespace kavet
