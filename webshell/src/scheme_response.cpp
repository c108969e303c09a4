/*
 * Turns a SchemeResponse into a WebKit response, with the body as an in-memory stream, and
 * finishes the request with it.
 */
#include "scheme_response.hpp"

namespace webshell::gtk {

void finish(WebKitURISchemeRequest* request, const SchemeResponse& r) {
  // g_bytes_new copies the body, so `r` may go away as soon as this function returns.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.allow_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", r.allow_origin.c_str());
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  // These drop the references created here; the headers are not among them, because the response
  // took them over above.
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace webshell::gtk
