// The signed-out watchers: a sign-out stamped by any app of the platform clears this app's
// browsing data and sends the main window back to the panel address.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "webshell/app.hpp"

namespace kavet {

// The last signed-out stamp this app has acted on (Unix milliseconds).
extern std::atomic<std::int64_t> LAST_SEEN;

// True while the webview still answers (or its navigation was accepted); false when the window
// is gone.
bool check_signed_out_elsewhere(webshell::Window& window, const std::string& panel_address);

// The watcher thread's body: a check every 1.5 s until the window is gone.
void signout_watch_loop(std::shared_ptr<webshell::Window> window, std::string panel_address);

// Runs the check when the main window gains the focus.
void window_event_handler(const std::weak_ptr<webshell::Window>& window, const std::string& panel_address,
                          const webshell::WindowEvent& event);

// The watcher thread's name (at most 15 bytes, the kernel's limit).
inline constexpr const char* kWatcherThreadName = "kv-signout";

// Installs both watchers when shared sign-in is on; false when the thread cannot be started.
bool install_signout_watchers(webshell::App& app, const std::shared_ptr<webshell::Window>& window,
                              const std::string& panel_address);

}  // namespace kavet
