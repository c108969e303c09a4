// WebKitGTK load errors numbered as WebView2 numbers its web error statuses, so the offline
// page reads the same on both systems.
#pragma once

#include <gio/gio.h>

namespace webshell::detail {
int web_error_status(const GError* error);
int tls_error_status(GTlsCertificateFlags flags);
// A top document answered with an HTTP error: the Windows webview reports such a navigation as
// failed, with "credentials required" (17) for 401, "proxy credentials required" (18) for 407,
// and "unknown" (0) for every other status.
int http_error_status(int http_status);
}  // namespace webshell::detail
