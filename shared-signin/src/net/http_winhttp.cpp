// The sign-in client's HTTP transport over WinHTTP: TLS through the system's provider
// (Secure Channel) and its trust store, proxies from the system's settings. WinHTTP has no
// total time-out, so the deadline is kept here: every blocking step gets only what is left
// of it.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "net/http.hpp"
#include "net/win32.hpp"

namespace kavet::signin {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Internet {
 public:
  explicit Internet(HINTERNET h = nullptr) : h_(h) {}
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  void reset(HINTERNET h) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// Header bytes travel one byte per UTF-16 unit: WinHTTP puts each unit's low byte on the wire.
std::wstring widen_bytes(std::string_view bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) out.push_back(static_cast<wchar_t>(c));
  return out;
}

std::string narrow_units(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  for (wchar_t c : units) out.push_back(static_cast<char>(c & 0xFF));
  return out;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The header block after the status line, one header per line.
std::vector<HttpHeader> parse_headers(std::string_view raw) {
  std::vector<HttpHeader> headers;
  bool status_line = true;
  while (!raw.empty()) {
    const auto nl = raw.find('\n');
    std::string_view line = raw.substr(0, nl);
    raw.remove_prefix(nl == std::string_view::npos ? raw.size() : nl + 1);
    if (status_line) {
      status_line = false;
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.push_back({std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1)))});
  }
  return headers;
}

bool is_named(const HttpHeader& h, std::string_view name) {
  return h.name.size() == name.size() && _strnicmp(h.name.c_str(), name.data(), name.size()) == 0;
}

bool has_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const HttpHeader& h) { return is_named(h, name); });
}

// The reply's head as received: the status line and the header lines, CRLF after each.
std::optional<std::string> raw_head(HINTERNET request) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring raw(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  raw.resize(size / sizeof(wchar_t));
  return narrow_units(raw);
}

std::optional<unsigned long long> content_length(const std::vector<HttpHeader>& headers) {
  for (const auto& h : headers) {
    if (!is_named(h, "Content-Length")) continue;
    if (h.value.empty() || h.value.size() > 18) return std::nullopt;
    unsigned long long n = 0;
    for (char c : h.value) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<unsigned>(c - '0');
    }
    return n;
  }
  return std::nullopt;
}

// What is left of one request's time: unbounded when the transport has no total time-out.
class Deadline {
 public:
  explicit Deadline(milliseconds total)
      : bounded_(total.count() > 0), end_(Clock::now() + total) {}
  bool bounded() const { return bounded_; }
  bool passed() const { return bounded_ && Clock::now() >= end_; }
  // The milliseconds left, at least 1; `cap` when that is less (or when unbounded).
  int left(int cap) const {
    if (!bounded_) return cap;
    const auto ms = std::chrono::duration_cast<milliseconds>(end_ - Clock::now()).count();
    const long long left = std::max<long long>(1, ms);
    return static_cast<int>(cap > 0 ? std::min<long long>(left, cap) : left);
  }

 private:
  bool bounded_;
  Clock::time_point end_;
};

bool set_timeout(HINTERNET h, DWORD option, int ms) {
  DWORD value = static_cast<DWORD>(ms);
  return WinHttpSetOption(h, option, &value, sizeof value) != FALSE;
}

// Bounds the next blocking step of the request by what is left of the deadline. WinHTTP's
// receive time-out does not cover the wait for the reply's head; its own option does.
bool bound_step(HINTERNET request, const Deadline& deadline) {
  if (!deadline.bounded()) return true;
  if (deadline.passed()) return false;
  const int left = deadline.left(0);
  return set_timeout(request, WINHTTP_OPTION_SEND_TIMEOUT, left) &&
         set_timeout(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, left) &&
         set_timeout(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, left);
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport() { open_session(nullptr); }
  bool ready() const { return static_cast<bool>(session_); }

  bool configure(const HttpTransportConfig& config) override {
    // Extra trust anchors (config.ca_file) have no place here: WinHTTP trusts the system
    // store only, so a test CA is added to the user's root store instead.
    std::optional<std::wstring> agent;
    if (!config.user_agent.empty()) {
      agent = win32::to_wide(config.user_agent);
      if (!agent) return false;
    }
    if (!open_session(agent ? agent->c_str() : nullptr)) return false;
    config_ = config;
    return true;
  }

  std::expected<HttpResult, TransportError> post(const HttpRequest& request, HttpBodySink& sink) override {
    auto total = config_.total_timeout;
    if (request.time_limit.count() > 0 && (total.count() == 0 || request.time_limit < total)) {
      total = request.time_limit;
    }
    const Deadline deadline(total);
    if (!session_) return std::unexpected(TransportError::no_reply);

    auto url = win32::to_wide(request.url);
    if (!url) return std::unexpected(TransportError::no_reply);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url->c_str(), static_cast<DWORD>(url->size()), 0, &parts)) {
      return std::unexpected(TransportError::no_reply);
    }
    if (parts.nScheme != INTERNET_SCHEME_HTTPS && parts.nScheme != INTERNET_SCHEME_HTTP) {
      return std::unexpected(TransportError::no_reply);
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target(parts.lpszUrlPath, parts.dwUrlPathLength);
    target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty()) target = L"/";

    Internet connection(WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return std::unexpected(TransportError::no_reply);
    Internet req(WinHttpOpenRequest(connection.get(), L"POST", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!req) return std::unexpected(TransportError::no_reply);

    // No redirect is followed, no cookie kept, and the user's Windows credentials are never
    // offered to the server.
    DWORD redirects = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    DWORD features = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
    DWORD autologon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_HIGH;
    if (!WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &redirects, sizeof redirects) ||
        !WinHttpSetOption(req.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features)) {
      return std::unexpected(TransportError::no_reply);
    }
    (void)WinHttpSetOption(req.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &autologon, sizeof autologon);

    if (deadline.bounded() || config_.connect_timeout.count() > 0) {
      const int cap = static_cast<int>(config_.connect_timeout.count());
      const int connect = deadline.left(cap > 0 ? cap : 60'000);
      const int rest = deadline.bounded() ? deadline.left(0) : 30'000;
      if (!WinHttpSetTimeouts(req.get(), deadline.bounded() ? rest : 0, connect, rest, rest)) {
        return std::unexpected(TransportError::no_reply);
      }
    }

    std::wstring headers;
    for (const auto& h : request.headers) headers += widen_bytes(h.name + ": " + h.value) + L"\r\n";
    if (!bound_step(req.get(), deadline)) return std::unexpected(TransportError::no_reply);
    const DWORD body_size = static_cast<DWORD>(request.body.size());
    if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            static_cast<DWORD>(headers.size()), const_cast<char*>(request.body.data()), body_size,
                            body_size, 0)) {
      return std::unexpected(TransportError::no_reply);
    }
    if (!bound_step(req.get(), deadline)) return std::unexpected(TransportError::no_reply);
    if (!WinHttpReceiveResponse(req.get(), nullptr)) return std::unexpected(TransportError::no_reply);

    HttpResult result;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) ||
        status == 0) {
      return std::unexpected(TransportError::no_reply);
    }
    result.head.status = static_cast<long>(status);
    const auto raw = raw_head(req.get());
    if (!raw) return std::unexpected(TransportError::no_reply);
    result.head.headers = parse_headers(*raw);
    // Some WinHTTP implementations (Wine's) take a connection that closed inside the head
    // for its end. Such a head lacks the blank line that closes a head; one that also
    // announces no length or chunking is taken for what it is: cut off.
    if (!raw->ends_with("\r\n\r\n") && !content_length(result.head.headers) &&
        !has_header(result.head.headers, "Transfer-Encoding")) {
      return std::unexpected(TransportError::no_reply);
    }

    if (!sink.want_body || !sink.want_body(result.head)) return result;  // the body stays unread
    const auto expected = content_length(result.head.headers);
    unsigned long long received = 0;
    char buffer[16 * 1024];
    for (;;) {
      if (!bound_step(req.get(), deadline)) return result;
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(req.get(), &available)) return result;
      if (available == 0) break;
      DWORD read = 0;
      if (!WinHttpReadData(req.get(), buffer, std::min<DWORD>(available, sizeof buffer), &read)) return result;
      if (read == 0) break;
      received += read;
      if (sink.take && !sink.take(std::string_view(buffer, read))) return result;
    }
    // A connection that closed before the announced length had arrived is a cut-off body,
    // whatever WinHTTP made of it.
    result.body_complete = !expected || received == *expected;
    return result;
  }

 private:
  bool open_session(const wchar_t* agent) {
    // The user's proxy settings where the system offers them (Windows 8.1 and later), else
    // WinHTTP's own.
    HINTERNET session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
      session = WinHttpOpen(agent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                            0);
    }
    if (!session) return false;
    session_.reset(session);
    return true;
  }

  Internet session_;
  HttpTransportConfig config_;
};

}  // namespace

std::unique_ptr<HttpTransport> make_http_transport() {
  auto transport = std::make_unique<WinHttpTransport>();
  if (!transport->ready()) return nullptr;
  return transport;
}

}  // namespace kavet::signin
