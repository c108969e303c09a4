/*
 * Writes and reads whole files and runs JavaScript through the shell, so that tests can compare
 * what a generated script really evaluates to.
 */
#include "node_eval.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

void write_file(const std::filesystem::path& p, std::string_view content, int mode) {
  // The temporary stream is closed at the end of this statement, so the content is on file before
  // the mode changes.
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
  ::chmod(p.c_str(), mode_t(mode));
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool have_node() { return std::system("command -v node >/dev/null 2>&1") == 0; }

std::optional<std::string> run_node(const std::string& program) {
  TempDir dir;
  auto script = dir.path() / "eval.js";
  auto out = dir.path() / "out.txt";
  write_file(script, program);
  std::string command = "node '" + script.string() + "' > '" + out.string() + "'";
  int status = std::system(command.c_str());
  // An uncaught exception in the script also gives a non-zero status, so partial output is never
  // returned.
  if (status != 0) return std::nullopt;
  return read_file(out);
}

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give valid indexes: 0xd9 becomes "d9".
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

}  // namespace testing_support
