// The sign-in client's HTTP transport over libcurl.
#include <mutex>

#include <curl/curl.h>

#include "net/http.hpp"

namespace kavet::signin {
namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Exchange {
  CURL* curl = nullptr;
  HttpBodySink* sink = nullptr;
  HttpHead head;
  bool asked = false;
  bool wanted = false;
};

// Header lines of the reply; a new status line starts a new head (interim replies).
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    ex->head.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    ex->head.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  if (!ex->asked) {
    ex->asked = true;
    curl_easy_getinfo(ex->curl, CURLINFO_RESPONSE_CODE, &ex->head.status);
    ex->wanted = ex->sink->want_body && ex->sink->want_body(ex->head);
  }
  if (!ex->wanted) return 0;  // stops the transfer: the body is never read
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
    ex.curl = curl_;
    ex.sink = &sink;
    curl_easy_setopt(curl_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl_, CURLOPT_POST, 1L);
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl_, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &ex);

    const CURLcode rc = curl_easy_perform(curl_);
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &ex.head.status);
    // The handle keeps the connection for the next request, not this request's options.
    curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl_, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, nullptr);
    curl_slist_free_all(headers);

    if (ex.head.status == 0) return std::unexpected(TransportError::no_reply);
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
