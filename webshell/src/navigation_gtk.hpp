// What a window's web view may load and open. Links and forms of our pages that lead elsewhere,
// and every new-window request, go to the system's opener; drops never navigate; a failed load,
// or an HTTP error for the top document, goes to the window's load-failure handler.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "window_gtk.hpp"

namespace webshell::gtk {

// Connects the web view's navigation signals for `window` (main thread, once per view).
void install_navigation_policy(WebKitWebView* view, const std::weak_ptr<WindowImpl>& window);

}  // namespace webshell::gtk
