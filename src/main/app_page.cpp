#include "main/app_page.hpp"

#include <system_error>

#include "main/panel_address.hpp"
#include "main/process.hpp"
#include "webshell/url.hpp"

namespace kavet {

namespace {

namespace url = webshell::url;

// Hosts in the parser's serialised form: both present and equal, or both absent.
bool same_host(const url::Url& a, const url::Url& b) {
  if (a.has_host != b.has_host) return false;
  return !a.has_host || a.host == b.host;
}

std::expected<std::filesystem::path, std::string> own_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

}  // namespace

bool is_app_page(webshell::Window& window) {
  auto panel = url::parse(builtin_panel_address());
  if (!panel) return false;
  auto current = window.current_url();
  if (!current) return false;
  auto here = url::parse(*current);
  if (!here || here->scheme != "https") return false;
  if (!same_host(*here, *panel)) return false;
  return window.label() == "main";
}

std::expected<void, std::string> gate_open(webshell::Window& caller) {
  if (!is_app_page(caller)) return std::unexpected(std::string("gate: not the application's own page"));
  return caller.show();
}

std::expected<void, std::string> app_ready(webshell::Window& caller) {
  if (!is_app_page(caller)) return std::unexpected(std::string("ready: not the application's own page"));
  return {};
}

std::expected<void, std::string> open_app_window_with(
    const std::string& address,
    const std::function<std::expected<std::filesystem::path, std::string>()>& exe) {
  auto panel = url::parse(builtin_panel_address());
  if (!panel) return std::unexpected(std::string("kavet_open_app_window: no panel address"));
  auto target = url::parse(address);
  if (!target) return std::unexpected(std::string("bad address"));
  if (target->scheme != "https" || !target->has_host || !same_host(*target, *panel)) {
    return std::unexpected(std::string("foreign host refused"));
  }
  auto program = exe();
  if (!program) return std::unexpected(program.error());

  // The second copy gets the address as the parser writes it back, never the page's own text.
  auto pid = spawn_process({program->string(), target->href()}, {.search_path = false});
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);  // not waited for
  return {};
}

std::expected<void, std::string> open_app_window(const std::string& address) {
  return open_app_window_with(address, own_executable);
}

}  // namespace kavet
