// The framework's own services behind "plugin:<service>|<command>" keys.
#pragma once

#include <string>

#include "webshell/app.hpp"

namespace webshell::detail {

// Answers a core command; false when no service has that command.
bool handle_core_command(App& app, Invoke& invoke);

// The queries of the app, window, webview and path services.
bool handle_query_service(App& app, Invoke& invoke, const std::string& service, const std::string& command);

void register_page_listener(App& app, const std::string& webview_label, const std::string& event);

}  // namespace webshell::detail
