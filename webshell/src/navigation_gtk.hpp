// What a window's web view may load and open: failed loads, new-window requests.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "window_gtk.hpp"

namespace webshell::gtk {

// Connects the web view's navigation signals for `window` (main thread, once per view).
void install_navigation_policy(WebKitWebView* view, const std::weak_ptr<WindowImpl>& window);

}  // namespace webshell::gtk
