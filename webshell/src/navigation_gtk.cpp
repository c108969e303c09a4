#include "navigation_gtk.hpp"

#include <optional>
#include <string>

#include "load_errors.hpp"

namespace webshell::gtk {

namespace {

gboolean on_load_failed(WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto w = signal_window(data);
  if (!w || !w->has_load_failed_handler()) return FALSE;
  LoadFailure f{detail::web_error_status(error), uri ? uri : ""};
  auto page = w->handle_load_failed(f);
  if (f.status == 14) return page ? TRUE : FALSE;
  if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
  // Our handler owns failures: WebKit's own error page stays away.
  return TRUE;
}

gboolean on_load_failed_with_tls_errors(WebKitWebView* v, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                        gpointer data) {
  auto w = signal_window(data);
  if (!w || !w->has_load_failed_handler()) return FALSE;
  LoadFailure f{detail::tls_error_status(flags), uri ? uri : ""};
  auto page = w->handle_load_failed(f);
  if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
  return TRUE;
}

// Pages may not open windows of their own; only the program's commands do.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

}  // namespace

void install_navigation_policy(WebKitWebView* view, const std::weak_ptr<WindowImpl>& window) {
  connect_window_signal(view, "load-failed", G_CALLBACK(on_load_failed), window);
  connect_window_signal(view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_with_tls_errors), window);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
}

}  // namespace webshell::gtk
