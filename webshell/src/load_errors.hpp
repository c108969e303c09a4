// WebKitGTK load errors numbered as WebView2 numbers its web error statuses, so the offline
// page reads the same on both systems.
#pragma once

#include <gio/gio.h>

namespace webshell::detail {
int web_error_status(const GError* error);
int tls_error_status(GTlsCertificateFlags flags);
}  // namespace webshell::detail
