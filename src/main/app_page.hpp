// The app-page rule and the commands built on it or on the panel address: the gate, the ready
// handshake and starting a second copy of the program on another panel address.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "webshell/app.hpp"

namespace kavet {

// True only for the window labelled "main" whose current address is https on the panel
// server's host (port, path, query and fragment are not compared).
bool is_app_page(webshell::Window& window);

// kavet_gate_open / kavet_gate_show: shows the calling window when it is the app page.
std::expected<void, std::string> gate_open(webshell::Window& caller);
// kavet_app_ready: succeeds only for the app page.
std::expected<void, std::string> app_ready(webshell::Window& caller);

// kavet_open_app_window: starts this program's own executable with the normalised address as
// its one argument; not waited for.
std::expected<void, std::string> open_app_window(const std::string& url);
// The same with the executable given, so tests can stand in for the program.
std::expected<void, std::string> open_app_window_with(
    const std::string& url, const std::function<std::expected<std::filesystem::path, std::string>()>& exe);

}  // namespace kavet
