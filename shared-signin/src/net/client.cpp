#include "net/client.hpp"

#include <mutex>

#include <curl/curl.h>

#include "kavet/build_settings.hpp"

namespace kavet::signin {
namespace {

constexpr const char* kUserAgent = "KavetDesktop-Signin/0.1.0";

CURL* as_curl(void* h) { return static_cast<CURL*>(h); }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

struct Sink {
  CURL* curl;
  bool read_body;
  std::string* body;
};

// Keeps the body of a 2xx reply; for any other status (or when the body is not wanted) it
// stops the transfer at the first byte, so such a body is never read.
size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!sink->read_body || !is_success(status)) return 0;
  sink->body->append(data, size * count);
  return size * count;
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

void* SigninHttpClient::handle() const {
  if (!built_) {
    built_ = true;
    global_init();
    handle_ = curl_easy_init();
    if (handle_ && !apply_options()) {
      fallback_ = true;
      apply_options();
    }
  }
  return handle_;
}

SigninHttpClient::~SigninHttpClient() {
  if (handle_) curl_easy_cleanup(as_curl(handle_));
}

SigninHttpClient::SigninHttpClient(SigninHttpClient&& other) noexcept
    : handle_(other.handle_),
      built_(other.built_),
      origin_(std::move(other.origin_)),
      ca_file_(std::move(other.ca_file_)),
      fallback_(other.fallback_) {
  other.handle_ = nullptr;
}

SigninHttpClient& SigninHttpClient::operator=(SigninHttpClient&& other) noexcept {
  if (this != &other) {
    if (handle_) curl_easy_cleanup(as_curl(handle_));
    handle_ = other.handle_;
    built_ = other.built_;
    origin_ = std::move(other.origin_);
    ca_file_ = std::move(other.ca_file_);
    fallback_ = other.fallback_;
    other.handle_ = nullptr;
  }
  return *this;
}

// Sets the client's standing options on a freshly reset handle. The fallback client is
// curl's defaults with only a 30 s total time-out.
bool SigninHttpClient::apply_options() const {
  CURL* c = as_curl(handle_);
  curl_easy_reset(c);
  bool ok = true;
  ok &= curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;  // we run on worker threads
  ok &= curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  if (ca_file_) ok &= curl_easy_setopt(c, CURLOPT_CAINFO, ca_file_->c_str()) == CURLE_OK;
  if (fallback_) {
    ok &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30'000L) == CURLE_OK;
    return ok;
  }
  ok &= curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 4'000L) == CURLE_OK;
  ok &= curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 8'000L) == CURLE_OK;
  ok &= curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
  return ok;
}

std::expected<HttpReply, NetError> SigninHttpClient::post(std::string_view path, const nlohmann::json& body,
                                                          std::optional<std::string_view> bearer,
                                                          bool read_body) {
  if (!handle()) return std::unexpected(NetError::unavailable);
  if (bearer && !is_header_value(*bearer)) return std::unexpected(NetError::unavailable);
  std::string payload;
  try {
    payload = body.dump();  // std::map keys: ascending byte order, no white space
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(NetError::unavailable);
  }
  apply_options();
  CURL* c = as_curl(handle_);
  const std::string url = origin_ + std::string(path);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, "Expect:");  // never wait for a 100 Continue
  std::string authorization;
  if (bearer) {
    authorization = "Authorization: Bearer " + std::string(*bearer);
    headers = curl_slist_append(headers, authorization.c_str());
  }

  HttpReply reply;
  Sink sink{c, read_body, &reply.body};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, payload.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  const CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  // The handle keeps the connection for the next request, not this request's options.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  curl_slist_free_all(headers);

  if (reply.status == 0) return std::unexpected(NetError::unavailable);
  reply.body_complete = rc == CURLE_OK;
  return reply;
}

SigninHttpClient signin_http_client(ClientOptions options) { return SigninHttpClient(std::move(options)); }

std::expected<nlohmann::json, NetError> read_json_response(const HttpReply& reply) {
  if (reply.status == 401 || reply.status == 403) return std::unexpected(NetError::refused);
  if (!is_success(reply.status)) return std::unexpected(NetError::unavailable);
  if (!reply.body_complete) return std::unexpected(NetError::bad_reply);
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
