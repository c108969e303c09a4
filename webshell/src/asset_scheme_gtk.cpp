// The asset scheme: kv-app://localhost/<path> served from the application's embedded assets.
#include <cstring>
#include <optional>
#include <string>

#include "app_gtk.hpp"
#include "scheme_response.hpp"
#include "webshell/assets.hpp"

namespace webshell::gtk {

void AppImpl::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AppImpl*>(data);
  // The path can be null, and building a std::string from null is undefined, so null becomes the
  // empty path.
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string host;
  if (uri) {
    std::string u = uri;
    auto start = std::strlen("kv-app://");
    auto end = u.find('/', start);
    host = u.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  SchemeResponse r;
  std::optional<std::string> data_bytes;
  if (host == "localhost" && self->settings().assets) {
    // Rewritten in place, before the fetch, so that mime_type_for below sees the .html ending too.
    if (path.empty() || path == "/") path = "/index.html";
    data_bytes = self->settings().assets->fetch(path);
  }
  if (!data_bytes) {
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "not found";
  } else {
    r.content_type = mime_type_for(path);
    r.body = std::move(*data_bytes);
  }
  finish(request, r);
}

}  // namespace webshell::gtk
