// Answering a request of one of the framework's own URI schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace webshell::gtk {

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string allow_origin;
};

// Finishes the request with `r`; never cached, and with the CORS answer when allow_origin is set.
void finish(WebKitURISchemeRequest* request, const SchemeResponse& r);

}  // namespace webshell::gtk
