#include "main/windows_cmd.hpp"

#include <algorithm>

#include "main/page_script.hpp"
#include "main/panel_address.hpp"
#include "webshell/url.hpp"


namespace kavet {

namespace {

constexpr double kDefaultWidth = 1280;
constexpr double kDefaultHeight = 800;
constexpr double kMaxWidth = 7680;
constexpr double kMaxHeight = 4320;
constexpr std::size_t kMaxLabel = 48;

std::pair<double, double> clamp_size(std::optional<double> w, std::optional<double> h, double min_w,
                                     double min_h) {
  return {std::clamp(w.value_or(kDefaultWidth), min_w, kMaxWidth),
          std::clamp(h.value_or(kDefaultHeight), min_h, kMaxHeight)};
}

}  // namespace

std::pair<double, double> window_ctl_size(std::optional<double> width, std::optional<double> height) {
  return clamp_size(width, height, 320, 240);
}

std::pair<double, double> panel_window_size(std::optional<double> width, std::optional<double> height) {
  return clamp_size(width, height, 480, 360);
}

std::string sanitize_window_label(const std::optional<std::string>& label) {
  std::string out;
  if (label) {
    for (char c : *label) {
      if (out.size() == kMaxLabel) break;
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_';
      if (keep) out.push_back(c);
    }
  }
  if (out.empty()) out = kDefaultPanelWindowLabel;
  return out;
}

std::expected<void, std::string> window_ctl(webshell::Window& w, const WindowCtlArgs& args) {
  const std::string& op = args.op;
  if (op == "size") {
    (void)w.set_fullscreen(false);
    (void)w.unmaximize();
    auto [width, height] = window_ctl_size(args.width, args.height);
    auto sized = w.set_inner_size(width, height);
    if (!sized) return sized;
    (void)w.center();
    return {};
  }
  if (op == "close") return w.close();
  if (op == "front") {
    (void)w.show();
    return w.set_focus();
  }
  if (op == "framed") return w.set_decorations(true);
  if (op == "frameless") return w.set_decorations(false);
  if (op == "maximize") return w.maximize();
  if (op == "fullscreen") return w.set_fullscreen(true);
  return std::unexpected(std::string("kavet_window_ctl: unknown op"));
}

std::expected<void, std::string> open_window(webshell::App& app, const OpenWindowArgs& args) {
  namespace url = webshell::url;
  auto panel = url::parse(builtin_panel_address());
  if (!panel) return std::unexpected(std::string("kavet_open_window: no panel address"));
  auto target = url::parse(args.url);
  if (!target) return std::unexpected(std::string("kavet_open_window: bad address"));
  if (target->scheme != "https" || !target->has_host || !panel->has_host || target->host != panel->host) {
    return std::unexpected(std::string("kavet_open_window: foreign host refused"));
  }

  std::string label = sanitize_window_label(args.label);
  if (auto existing = app.get_window(label)) {
    // An open window of that label is only brought forward; it keeps its own address.
    (void)existing->show();
    (void)existing->set_focus();
    return {};
  }

  webshell::WindowConfig config;
  config.label = label;
  config.url = target->href();
  config.title = args.title ? *args.title : std::string(open_window_default_title);
  std::tie(config.width, config.height) = panel_window_size(args.width, args.height);
  config.focused = true;
  config.init_script = panel_window_script(panel->href());
  auto built = app.build_window(std::move(config));
  if (!built) return std::unexpected(built.error());
  if (*built) (void)(*built)->set_focus();
  return {};
}

}  // namespace kavet
