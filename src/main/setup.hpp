// The one-time set-up step: the main window and what hangs on it.
#pragma once

#include <string>

#include "context/app_context.hpp"
#include "webshell/app.hpp"

namespace kavet {

// `title` is moved in; `panel_address` lives for the whole process.
webshell::Status setup(webshell::App& app, const context::AppConfig& config, std::string title,
                       const std::string& panel_address);

// What the main window opens for a start address: the embedded stub page for anything that
// does not begin with "http", else the parsed address; "invalid start address" when an http
// address does not parse.
std::expected<std::string, std::string> main_window_address(const std::string& start_address);

}  // namespace kavet
