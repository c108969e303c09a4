// A stand-in program for the Windows tests.
//   win_probe args <file> ...     writes its arguments as read by process_arguments, one a line
//   win_probe flood               300 KB on standard error, then "done" on standard output
// With KAVET_PROBE_RECORD=<file> set it is an installer stand-in instead: it waits until
// <file>.go exists, then writes its arguments after the program path to <file>, one a line.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "main/process_args.hpp"
#include "main/wide_win.hpp"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::vector<std::string> args = kavet::process_arguments(argc, argv);
  wchar_t record[MAX_PATH * 2];
  if (GetEnvironmentVariableW(L"KAVET_PROBE_RECORD", record, MAX_PATH * 2) > 0) {
    const fs::path file(record);
    fs::path go = file;
    go += L".go";
    for (int i = 0; i < 3000 && !fs::exists(go); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 1; i < args.size(); ++i) out << args[i] << "\n";
    return 0;
  }
  if (args.size() >= 3 && args[1] == "args") {
    std::ofstream out(fs::path(kavet::win::to_wide(args[2])), std::ios::binary);
    for (const auto& a : args) out << a << "\n";
    return 0;
  }
  if (args.size() >= 2 && args[1] == "flood") {
    std::string block(300000, 'x');
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);
    std::fputs("done", stdout);
    return 3;
  }
  return 64;
}
