// The HTTP transport under the sign-in client, one implementation per system (http_curl.cpp:
// libcurl). It only moves bytes: it follows no redirect, and what a status means, how much
// body is read and how it is parsed is the client's shared logic (client.cpp).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavet::signin {

struct HttpHeader {
  std::string name;
  std::string value;
};

// The standing set-up of a transport.
struct HttpTransportConfig {
  std::optional<std::filesystem::path> ca_file;  // extra trust anchors (PEM); none: the system's
  std::chrono::milliseconds connect_timeout{0};  // 0: the system client's own
  std::chrono::milliseconds total_timeout{0};    // connecting, sending and reading the whole reply
  std::string user_agent;                        // empty: none
};

// One POST.
struct HttpRequest {
  std::string url;
  std::vector<HttpHeader> headers;  // Content-Type, Authorization, ...
  std::string body;
  std::chrono::milliseconds time_limit{0};  // when set and shorter: this request's total time-out
};

// The status line and the header block of the final reply, both received whole.
struct HttpHead {
  long status = 0;
  std::vector<HttpHeader> headers;  // in arrival order, names as sent
};

// Where the body goes. want_body is asked once, when the head is complete; false leaves the
// body unread. take gets the body in pieces; false stops reading there.
struct HttpBodySink {
  std::function<bool(const HttpHead&)> want_body;
  std::function<bool(std::string_view)> take;
};

struct HttpResult {
  HttpHead head;
  bool body_complete = false;  // the whole body arrived (false when the sink stopped it)
};

// No complete reply: not sent, no connection, TLS refused, timed out, or cut off before the
// head was complete.
enum class TransportError { no_reply };

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Applies the set-up to every later request; false when the system client refused part of
  // it (the transport is then unchanged or at its defaults).
  virtual bool configure(const HttpTransportConfig& config) = 0;
  virtual std::expected<HttpResult, TransportError> post(const HttpRequest& request, HttpBodySink& sink) = 0;
};

// A transport at the system client's defaults; nullptr when none can be had.
std::unique_ptr<HttpTransport> make_http_transport();

}  // namespace kavet::signin
