// Downloads of the application's web views: accepted only from its own pages, written under a
// temporary name into the user's download folder and given a name that replaces nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace webshell::gtk {

class AppImpl;

// Connects the context's download signal (main thread, once).
void install_download_policy(WebKitWebContext* context, AppImpl& app);

}  // namespace webshell::gtk
