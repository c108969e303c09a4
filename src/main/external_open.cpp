/*
 * Hands an address to xdg-open once the text before its first colon has passed as a scheme. An
 * empty command line means refusal, and then no process is started.
 */
#include "main/external_open.hpp"

#include <iostream>

#include "main/process.hpp"

namespace kavet {

namespace {
bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return alpha || (!first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
}
}  // namespace

std::vector<std::string> external_open_command(const std::string& address) {
  auto colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  // "mailto:x" has its colon at 6 and passes; "-a:b" fails at i = 0, because a scheme starts with
  // a letter.
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_scheme_char(address[i], i == 0)) return {};
  return {"xdg-open", address};
}

void open_externally(const std::string& address) {
  auto argv = external_open_command(address);
  if (argv.empty()) return;
  auto pid = spawn_process(argv, {.quiet_output = true, .close_other_fds = true});
  if (!pid) {
    std::cerr << "cannot start xdg-open: " << pid.error() << "\n";
    return;
  }
  reap_in_background(*pid);  // not waited for
}

}  // namespace kavet
