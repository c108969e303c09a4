#include "net/client.hpp"

#include <chrono>

#include "kavet/build_settings.hpp"
#include "net/text.hpp"

namespace kavet::signin {
namespace {

constexpr const char* kUserAgent = "KavetDesktop-Signin/0.1.0";

bool is_success(long status) { return status >= 200 && status <= 299; }

// No sign-in reply comes anywhere near this; a body beyond it is not read on (BadReply), so
// a broken or hostile server cannot make the client hold an unbounded reply in memory.
constexpr std::size_t kMaxReplyBody = 1024 * 1024;

// Redirects are followed as the client's defaults do (at most 10), but only those that keep
// the request as it is (307, 308) and only within the server's origin: the body and the
// token never go anywhere else. 301, 302 and 303 would turn the POST into a bodiless GET,
// which no sign-in endpoint answers, so they stay the final status (Unavailable).
constexpr int kMaxRedirects = 10;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The address a redirect leads to, when it stays within the origin: a path from the root
// ("/x", not "//host" nor "/\\host") or an absolute address spelling out the origin itself.
// Anything else, and any byte that is not printable ASCII or a backslash, is not followed.
std::optional<std::string> same_origin_target(std::string_view origin, std::string_view location) {
  if (const auto hash = location.find('#'); hash != std::string_view::npos) location = location.substr(0, hash);
  for (unsigned char c : location) {
    if (c <= 0x20 || c >= 0x7F || c == '\\') return std::nullopt;
  }
  if (location.starts_with("/") && !location.starts_with("//")) return std::string(origin) + std::string(location);
  if (location.size() > origin.size() && location[origin.size()] == '/' &&
      ascii_iequal(location.substr(0, origin.size()), origin)) {
    return std::string(origin) + std::string(location.substr(origin.size()));
  }
  return std::nullopt;
}

const std::string* header_value(const HttpHead& head, std::string_view name) {
  for (const auto& h : head.headers) {
    if (ascii_iequal(h.name, name)) return &h.value;
  }
  return nullptr;
}

}  // namespace

std::string_view net_error_name(NetError error) {
  switch (error) {
    case NetError::refused: return "refused";
    case NetError::unavailable: return "unavailable";
    case NetError::bad_reply: return "bad-reply";
  }
  return "unavailable";
}

bool is_header_value(std::string_view text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

SigninHttpClient::SigninHttpClient(ClientOptions options)
    : origin_(options.origin.empty() ? std::string(settings::kPanelOrigin) : std::move(options.origin)),
      ca_file_(std::move(options.ca_file)) {}

HttpTransport* SigninHttpClient::transport() const {
  if (started_) return transport_.get();
  started_ = true;
  transport_ = make_http_transport();
  if (!transport_) return nullptr;
  HttpTransportConfig config{ca_file_, std::chrono::milliseconds(4'000), std::chrono::milliseconds(8'000),
                             kUserAgent};
  if (!transport_->configure(config)) {
    // The fallback client: the transport's defaults with only a 30 s total time-out.
    fallback_ = true;
    transport_->configure(HttpTransportConfig{ca_file_, {}, std::chrono::milliseconds(30'000), {}});
  }
  return transport_.get();
}

std::expected<HttpReply, NetError> SigninHttpClient::post(std::string_view path, const nlohmann::json& body,
                                                          std::optional<std::string_view> bearer,
                                                          bool read_body) {
  HttpTransport* const http = transport();
  if (!http) return std::unexpected(NetError::unavailable);
  if (bearer && !is_header_value(*bearer)) return std::unexpected(NetError::unavailable);
  HttpRequest request;
  try {
    request.body = body.dump();  // std::map keys: ascending byte order, no white space
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(NetError::unavailable);
  }
  request.url = origin_ + std::string(path);
  request.headers.push_back({"Content-Type", "application/json"});
  if (bearer) request.headers.push_back({"Authorization", "Bearer " + std::string(*bearer)});

  // The whole exchange, redirects included, stays within the client's total time-out.
  const auto total = fallback_ ? std::chrono::milliseconds(30'000) : std::chrono::milliseconds(8'000);
  const auto deadline = std::chrono::steady_clock::now() + total;
  for (int redirects = 0;; ++redirects) {
    HttpReply reply;
    bool over_cap = false;
    // Only a 2xx body is ever read; for any other status (or when the body is not wanted)
    // the transfer stops at the head.
    HttpBodySink sink{[&](const HttpHead& head) { return read_body && is_success(head.status); },
                      [&](std::string_view piece) {
                        if (piece.size() > kMaxReplyBody - reply.body.size()) {
                          over_cap = true;
                          return false;
                        }
                        reply.body.append(piece);
                        return true;
                      }};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (redirects > 0 && left.count() <= 0) return std::unexpected(NetError::unavailable);
    request.time_limit = redirects > 0 ? left : std::chrono::milliseconds(0);
    auto result = http->post(request, sink);
    if (!result) return std::unexpected(NetError::unavailable);
    const long status = result->head.status;
    if ((status == 307 || status == 308) && redirects < kMaxRedirects) {
      const std::string* location = header_value(result->head, "Location");
      if (auto next = location ? same_origin_target(origin_, *location) : std::nullopt) {
        request.url = std::move(*next);
        continue;
      }
    }
    reply.status = status;
    reply.body_complete = result->body_complete && !over_cap;
    return reply;
  }
}

SigninHttpClient signin_http_client(ClientOptions options) { return SigninHttpClient(std::move(options)); }

std::expected<nlohmann::json, NetError> read_json_response(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetError::refused);
  if (!is_success(reply.status)) return std::unexpected(NetError::unavailable);
  if (!reply.body_complete || !is_bare_json_text(reply.body)) return std::unexpected(NetError::bad_reply);
  nlohmann::json value = nlohmann::json::parse(reply.body, nullptr, false);
  if (value.is_discarded()) return std::unexpected(NetError::bad_reply);
  return value;
}

namespace {

const std::string* string_key(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

std::expected<nlohmann::json, NetError> post_for_json(SigninHttpClient& client, std::string_view path,
                                                      const nlohmann::json& body,
                                                      std::optional<std::string_view> bearer = std::nullopt) {
  auto reply = client.post(path, body, bearer);
  if (!reply) return std::unexpected(reply.error());
  return read_json_response(*reply);
}

}  // namespace

std::expected<std::string, NetError> mint_ticket(SigninHttpClient& client, std::string_view access_token) {
  auto value = post_for_json(client, "/api/sso/ticket", nlohmann::json{{"panel", "tuvo-desktop"}}, access_token);
  if (!value) return std::unexpected(value.error());
  const std::string* ticket = string_key(*value, "ticket");
  if (!ticket || ticket->size() < 16) return std::unexpected(NetError::bad_reply);
  return *ticket;
}

std::expected<ClientSession, NetError> redeem_ticket(SigninHttpClient& client, std::string_view ticket) {
  auto value = post_for_json(client, "/api/sso/client-session", nlohmann::json{{"ticket", ticket}});
  if (!value) return std::unexpected(value.error());
  const nlohmann::json* user = nullptr;
  if (value->is_object()) {
    const auto it = value->find("user");
    if (it != value->end() && it->is_object()) user = &*it;
  }
  const std::string* id = user ? string_key(*user, "id") : nullptr;
  const std::string* token = string_key(*value, "token");
  const std::string* refresh = string_key(*value, "refreshToken");
  if (!id || id->empty() || !token || !refresh) return std::unexpected(NetError::bad_reply);
  return ClientSession{*id, *token, *refresh};
}

std::expected<RefreshedSession, NetError> refresh_session(SigninHttpClient& client,
                                                          std::string_view refresh_token) {
  auto value = post_for_json(client, "/api/auth/refresh", nlohmann::json{{"refreshToken", refresh_token}});
  if (!value) return std::unexpected(value.error());
  const std::string* token = string_key(*value, "token");
  const std::string* refresh = string_key(*value, "refreshToken");
  if (!token || !refresh) return std::unexpected(NetError::bad_reply);
  return RefreshedSession{*token, *refresh};
}

void logout(SigninHttpClient& client, std::string_view refresh_token) {
  (void)client.post("/api/auth/logout", nlohmann::json{{"everywhere", true}, {"refreshToken", refresh_token}},
                    std::nullopt, false);
}

}  // namespace kavet::signin
