#include "main/start.hpp"

#include "main/panel_address.hpp"
#include "webshell/url.hpp"

namespace kavet {

std::string choose_start_address(const std::vector<std::string>& args) {
  const std::string& builtin = builtin_panel_address();
  if (args.size() < 2) return builtin;
  const std::string& candidate = args[1];
  auto given = webshell::url::parse(candidate);
  auto panel = webshell::url::parse(builtin);
  if (!given || !panel) return builtin;
  if (given->scheme != "https" || !given->has_host) return builtin;
  if (given->host != panel->host) return builtin;
  // Kept exactly as typed: the window opens what the user (or a sibling copy) asked for.
  return candidate;
}

}  // namespace kavet
