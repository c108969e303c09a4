// The parts of the sign-in tests' helpers that are the same on every system: whole-file reads
// and writes, and what a child process left behind. support.hpp and support_win.hpp take them
// into their own namespaces.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace signin_shared_test {

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not exit normally
  std::string out;
  std::string err;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace signin_shared_test
