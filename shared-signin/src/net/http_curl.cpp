// The sign-in client's HTTP transport over libcurl, with the desktop's proxy settings from
// GLib's proxy resolver.
#include <mutex>
#include <optional>

#include <curl/curl.h>
#include <gio/gio.h>

#include "net/http.hpp"

namespace kavet::signin {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The proxy the desktop names for this address (GLib's resolver: the desktop's settings, or
// libproxy), in a form curl takes; "" when it says to connect directly, nullopt when it names
// nothing curl can use. Without a desktop proxy, curl's own reading of the environment's
// proxy variables stays in force.
std::optional<std::string> desktop_proxy(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();  // not owned
  if (!resolver) return std::nullopt;
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  if (!proxies) return std::nullopt;
  std::optional<std::string> chosen;
  for (gchar** p = proxies; *p && !chosen; ++p) {
    const std::string_view proxy(*p);
    if (proxy == "direct://") {
      chosen = "";
    } else if (proxy.starts_with("socks://")) {
      chosen = "socks5h://" + std::string(proxy.substr(8));  // GLib's name for any SOCKS
    } else if (proxy.starts_with("http://") || proxy.starts_with("https://") || proxy.starts_with("socks4://") ||
               proxy.starts_with("socks4a://") || proxy.starts_with("socks5://")) {
      chosen = std::string(proxy);
    }
  }
  g_strfreev(proxies);
  return chosen;
}

struct Exchange {
  HttpBodySink* sink = nullptr;
  HttpHead head;
  bool in_head = false;        // a status line has come, its header block has not ended yet
  bool head_complete = false;  // the final reply's head arrived whole
  bool wanted = false;
};

// "HTTP/1.1 401 Unauthorized" -> 401; 0 when the line is no status line.
long status_of(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  long status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

// The header lines, one call each, line end included. Only a blank line ends a head, so a
// reply cut off before it (after its status line, or mid-header) never counts as received;
// an interim 1xx head is followed by the real one.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  const bool ended = line.ends_with('\n');
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (!ex->in_head) {
    if (!line.starts_with("HTTP/")) return n;
    ex->head = HttpHead{status_of(line), {}};
    ex->in_head = true;
    return n;
  }
  if (line.empty() && ended) {
    ex->in_head = false;
    if (ex->head.status >= 100 && ex->head.status <= 199) return n;
    ex->head_complete = true;
    ex->wanted = ex->sink->want_body && ex->sink->want_body(ex->head);
    return ex->wanted ? n : 0;  // 0 stops the transfer: the body is never read
  }
  if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    ex->head.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->head_complete || !ex->wanted) return 0;
  if (ex->sink->take && !ex->sink->take(std::string_view(data, size * count))) return 0;
  return size * count;
}

class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(CURL* curl) : curl_(curl) {}
  ~CurlTransport() override { curl_easy_cleanup(curl_); }

  bool configure(const HttpTransportConfig& config) override {
    config_ = config;
    return apply();
  }

  std::expected<HttpResult, TransportError> post(const HttpRequest& request, HttpBodySink& sink) override {
    apply();
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers) headers = curl_slist_append(headers, (h.name + ": " + h.value).c_str());
    headers = curl_slist_append(headers, "Expect:");  // never wait for a 100 Continue

    Exchange ex;
    ex.sink = &sink;
    if (request.time_limit.count() > 0 &&
        (config_.total_timeout.count() == 0 || request.time_limit < config_.total_timeout)) {
      curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    }
    curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    const auto proxy = desktop_proxy(request.url);
    if (proxy && !proxy->empty()) curl_easy_setopt(curl_, CURLOPT_PROXY, proxy->c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &ex);

    const CURLcode rc = curl_easy_perform(curl_);
    // The handle keeps the connection for the next request, not this request's options.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_slist_free_all(headers);

    if (!ex.head_complete || ex.head.status == 0) return std::unexpected(TransportError::no_reply);
    return HttpResult{std::move(ex.head), rc == CURLE_OK};
  }

 private:
  // Sets the standing options on a freshly reset handle.
  bool apply() {
    curl_easy_reset(curl_);
    bool ok = true;
    ok &= curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;  // we run on worker threads
    ok &= curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    if (config_.ca_file) ok &= curl_easy_setopt(curl_, CURLOPT_CAINFO, config_.ca_file->c_str()) == CURLE_OK;
    if (config_.connect_timeout.count() > 0) {
      ok &= curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(config_.connect_timeout.count())) ==
            CURLE_OK;
    }
    if (config_.total_timeout.count() > 0) {
      ok &= curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(config_.total_timeout.count())) ==
            CURLE_OK;
    }
    if (!config_.user_agent.empty()) {
      ok &= curl_easy_setopt(curl_, CURLOPT_USERAGENT, config_.user_agent.c_str()) == CURLE_OK;
    }
    return ok;
  }

  CURL* curl_;
  HttpTransportConfig config_;
};

}  // namespace

std::unique_ptr<HttpTransport> make_http_transport() {
  global_init();
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  return std::make_unique<CurlTransport>(curl);
}

}  // namespace kavet::signin
