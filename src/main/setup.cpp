#include "main/setup.hpp"

#include <cstring>
#include <thread>

#include "context/app_context.hpp"
#include "main/boot_language.hpp"
#include "main/offline_page.hpp"
#include "main/page_script.hpp"
#include "main/start.hpp"
#include "main/update.hpp"
#include "webshell/url.hpp"

#include "signin/handoff.hpp"
#include "signin/watchers.hpp"

namespace kavet {

namespace {
bool starts_with_http(const std::string& s) { return s.size() >= 4 && std::memcmp(s.data(), "http", 4) == 0; }

// An accepted first argument is kept as typed, and a browser reads "HTTPS://…" or " https://…"
// as the panel address it is: such an address is a web address too, not a reason for the stub.
bool is_web_address(const std::string& s) {
  if (starts_with_http(s)) return true;
  auto parsed = webshell::url::parse(s);
  return parsed && (parsed->scheme == "http" || parsed->scheme == "https");
}
}  // namespace

std::expected<std::string, std::string> main_window_address(const std::string& start_address) {
  if (!is_web_address(start_address)) return std::string("kv-app://localhost/index.html");
  auto parsed = webshell::url::parse(start_address);
  if (!parsed) return std::unexpected(std::string("invalid start address"));
  return parsed->href();
}

webshell::Status setup(webshell::App& app, const context::AppConfig& config, std::string title,
                       const std::string& panel_address) {
  // 1. The update download state, empty until the first begin.
  app.manage_if_absent<UpdateSlot>([] { return new UpdateSlot(); });

  // 2. The shared sign-in may hand over a ticket through the session page.
  std::string start_address = startup_handoff(panel_address);

  // 3. What the main window opens.
  auto address = main_window_address(start_address);
  if (!address) return std::unexpected(address.error());

  // 4. The boot language the installer left.
  std::string boot_lang = read_boot_language(config.publisher, config.identifier, config.product_name);

  // 5. The main window; its pages see the panel address, never the session page address.
  webshell::WindowConfig wc;
  wc.label = "main";
  wc.url = *address;
  wc.title = std::move(title);
  wc.width = 1280;
  wc.height = 800;
  wc.min_size = std::make_pair(480.0, 360.0);
  wc.init_script = main_window_script(panel_address, boot_lang);
  auto window = app.build_window(std::move(wc));
  if (!window) return std::unexpected(window.error());

  // 6. The offline page replaces failed navigations of the main window.
  if (is_web_address(panel_address)) {
    (void)(*window)->on_load_failed(
        [title = window_title(), panel = panel_address](const webshell::LoadFailure& f) -> std::optional<std::string> {
          if (f.status == 14) return std::nullopt;  // replaced by a newer navigation
          return offline_page_html(title, f.status, panel);
        });
  }

  // 7. The signed-out reactions, only while shared sign-in is on.
  if (!install_signout_watchers(app, *window, panel_address))
    return std::unexpected(std::string("failed to spawn thread"));
  return {};
}

}  // namespace kavet
