// The client of the panel server's four sign-in endpoints, over the system's HTTP transport
// (http.hpp). Every request is a POST of a compact JSON object with sorted keys; every
// failure folds into one of three kinds.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/http.hpp"

namespace kavet::signin {

enum class NetError {
  refused,      // status 401 or 403
  unavailable,  // not built, not sent, no reply in time, or another status outside 200..299
  bad_reply,    // a 2xx reply whose body is unreadable, not JSON, or lacks a required key
};

std::string_view net_error_name(NetError error);

struct ClientSession {
  std::string user_id;
  std::string token;
  std::string refresh_token;
};

struct RefreshedSession {
  std::string token;
  std::string refresh_token;
};

// Where the client talks to. Production uses the defaults (the panel origin of the build
// settings and the system's CA store); tests point it at a loopback server with its own CA.
struct ClientOptions {
  std::string origin;                            // empty: the build's panel origin
  std::optional<std::filesystem::path> ca_file;  // extra trust anchors (PEM)
};

// What a request got back: the status (0 when no reply came) and, for a 2xx reply, the body.
struct HttpReply {
  long status = 0;
  std::string body;
  bool body_complete = false;
};

class SigninHttpClient {
 public:
  explicit SigninHttpClient(ClientOptions options = {});

  const std::string& origin() const { return origin_; }
  // True when the configured client could not be built and the transport's plain defaults
  // (with a 30 s total time-out) serve instead.
  bool is_fallback() const { return transport() && fallback_; }

  // POSTs the JSON body to origin + path. bearer, when given, goes into an Authorization
  // header; a bearer that cannot be a header value sends nothing. read_body false leaves the
  // reply's body unread.
  std::expected<HttpReply, NetError> post(std::string_view path, const nlohmann::json& body,
                                          std::optional<std::string_view> bearer = std::nullopt,
                                          bool read_body = true);

 private:
  // The transport (and with it the HTTP library and its TLS stack) is started at the first
  // request, so a program that never signs in never pays for it. Nullptr: it cannot start.
  HttpTransport* transport() const;

  mutable std::unique_ptr<HttpTransport> transport_;
  mutable bool started_ = false;
  mutable bool fallback_ = false;
  std::string origin_;
  std::optional<std::filesystem::path> ca_file_;
};

// A fresh client for one sign-in operation: connect time-out 4 s, total time-out 8 s, user
// agent "KavetDesktop-Signin/0.1.0", proxies from the environment, no redirects followed.
SigninHttpClient signin_http_client(ClientOptions options = {});

// True when the text can be an HTTP header value: no control character other than tab, and
// no DEL.
bool is_header_value(std::string_view text);

// The status mapping shared by the ticket, redeem and refresh requests.
std::expected<nlohmann::json, NetError> read_json_response(const HttpReply& reply);

// POST /api/sso/ticket with "Authorization: Bearer <access_token>": a ticket of at least 16 bytes.
std::expected<std::string, NetError> mint_ticket(SigninHttpClient& client, std::string_view access_token);

// POST /api/sso/client-session {"ticket":...}.
std::expected<ClientSession, NetError> redeem_ticket(SigninHttpClient& client, std::string_view ticket);

// POST /api/auth/refresh {"refreshToken":...}.
std::expected<RefreshedSession, NetError> refresh_session(SigninHttpClient& client,
                                                          std::string_view refresh_token);

// POST /api/auth/logout {"everywhere":true,"refreshToken":...}; the outcome is not looked at.
void logout(SigninHttpClient& client, std::string_view refresh_token);

}  // namespace kavet::signin
