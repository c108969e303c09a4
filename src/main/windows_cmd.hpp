// Window control for the calling window and further panel windows on the panel server.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace kavet {

inline constexpr std::string_view kDefaultPanelWindowLabel = "kavet-game";
// The default title of a panel window.
inline constexpr std::string_view open_window_default_title = "کاوت";

struct WindowCtlArgs {
  std::string op;
  std::optional<double> width;
  std::optional<double> height;
};

struct OpenWindowArgs {
  std::string url;
  std::optional<double> width;
  std::optional<double> height;
  std::optional<std::string> label;
  std::optional<std::string> title;
};

// kavet_window_ctl: size, close, front, framed, frameless, maximize, fullscreen.
std::expected<void, std::string> window_ctl(webshell::Window& caller, const WindowCtlArgs& args);

// kavet_open_window: brings forward the window of that label, or builds a new panel window.
std::expected<void, std::string> open_window(webshell::App& app, const OpenWindowArgs& args);

// Size rules: "size" keeps at least 320 x 240, a new panel window at least 480 x 360; both cap
// at 7680 x 4320 and default to 1280 x 800.
std::pair<double, double> window_ctl_size(std::optional<double> width, std::optional<double> height);
std::pair<double, double> panel_window_size(std::optional<double> width, std::optional<double> height);

// ASCII letters, digits, "-" and "_" only, at most 48 of them; "kavet-game" when none is left.
std::string sanitize_window_label(const std::optional<std::string>& label);

}  // namespace kavet
