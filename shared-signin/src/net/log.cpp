#include "net/log.hpp"

#include <unistd.h>

#include <cerrno>

namespace kavet::signin {

std::string signin_log_line(std::string_view message) {
  std::string line = "[kavet-signin] ";
  line.append(message);
  line.push_back('\n');
  return line;
}

void signin_log(std::string_view message) {
  // One write per line, so lines from several threads never interleave.
  const std::string line = signin_log_line(message);
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace kavet::signin
