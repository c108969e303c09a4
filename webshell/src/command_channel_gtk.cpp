// The command channel: a page's fetch POST to kv-ipc://localhost/<command> becomes a call, checked
// by the access policy and handed to the core services or the application's handler.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_gtk.hpp"
#include "call_body.hpp"
#include "core_services.hpp"
#include "json_depth.hpp"
#include "large_pages.hpp"
#include "scheme_response.hpp"

namespace webshell::gtk {

namespace {

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// A request body; `data` holds size + 1 bytes, the last one NUL.
struct Body {
  std::shared_ptr<const char> data;
  std::size_t size = 0;
  std::string_view text() const { return {data.get(), size}; }
};

// Buffers for long bodies: aligned to and sized in large pages and marked for them, so that
// megabytes are faulted in a few pages at a time rather than thousands.
constexpr std::size_t kLargePage = 2 * 1024 * 1024;
constexpr std::size_t kFirstRoom = 16 * 1024 * 1024;

// One buffer of the first size, kept for two seconds after its body is done with: a stream of
// update chunks then reuses pages already faulted in instead of mapping new ones per chunk.
struct Spare {
  std::mutex mutex;
  char* buffer = nullptr;
  unsigned generation = 0;
};
Spare& spare() {
  static Spare s;
  return s;
}

char* large_buffer(std::size_t size) {
  if (size == kFirstRoom) {
    std::lock_guard lock(spare().mutex);
    if (char* p = std::exchange(spare().buffer, nullptr)) return p;
  }
  auto* p = static_cast<char*>(std::aligned_alloc(kLargePage, size));
  if (!p) throw std::bad_alloc();
  detail::advise_large_pages(p, size);
  return p;
}

void release_large_buffer(char* p, std::size_t size) {
  if (size != kFirstRoom) return std::free(p);
  unsigned generation = 0;
  {
    std::lock_guard lock(spare().mutex);
    if (spare().buffer) return std::free(p);
    spare().buffer = p;
    generation = ++spare().generation;
  }
  // A buffer still unused when its two seconds are up goes back to the system.
  MainThread::invoke([generation] {
    g_timeout_add_seconds(2, [](gpointer g) -> gboolean {
      std::lock_guard lock(spare().mutex);
      if (spare().generation == GPOINTER_TO_UINT(g)) std::free(std::exchange(spare().buffer, nullptr));
      return G_SOURCE_REMOVE;
    }, GUINT_TO_POINTER(generation));
  });
}

struct LargeBufferDeleter {
  std::size_t size;
  void operator()(char* p) const { release_large_buffer(p, size); }
};
using LargeBuffer = std::unique_ptr<char, LargeBufferDeleter>;

// Reads the request body. WebKit does not say how long it is, so a first piece goes to the stack:
// most calls end there and take one allocation of their exact size. A longer body (an update
// chunk is megabytes) goes to a large-page buffer that starts at 16 MiB (address space only,
// until read into) and grows fourfold, copied at most a few times.
Body read_body(GInputStream* in) {
  constexpr std::size_t kFirst = 64 * 1024;
  char first[kFirst];
  gsize n = 0;
  const bool more = g_input_stream_read_all(in, first, kFirst, &n, nullptr, nullptr) && n == kFirst;
  if (!more) {
    auto* small = new char[n + 1];
    std::memcpy(small, first, n);
    small[n] = '\0';
    return {std::shared_ptr<const char>(small, std::default_delete<const char[]>()), n};
  }
  std::size_t size = n;
  std::size_t room = kFirstRoom;
  LargeBuffer buffer(large_buffer(room), LargeBufferDeleter{room});
  std::memcpy(buffer.get(), first, size);
  for (;;) {
    n = 0;
    const bool ok = g_input_stream_read_all(in, buffer.get() + size, room - 1 - size, &n, nullptr, nullptr);
    size += n;
    if (!ok || size < room - 1) break;
    LargeBuffer next(large_buffer(room * 4), LargeBufferDeleter{room * 4});
    std::memcpy(next.get(), buffer.get(), size);
    std::free(buffer.release());  // outgrown: not worth keeping while the bigger one fills
    buffer = std::move(next);
    room *= 4;
  }
  buffer.get()[size] = '\0';
  const std::size_t kept = room;
  return {std::shared_ptr<const char>(buffer.release(), [kept](const char* p) {
            release_large_buffer(const_cast<char*>(p), kept);
          }),
          size};
}

// Raw bytes go straight into the payload's own vector, the same way.
std::vector<std::uint8_t> read_bytes(GInputStream* in) {
  constexpr std::size_t kFirst = 64 * 1024;
  std::vector<std::uint8_t> bytes(kFirst);
  gsize n = 0;
  bool more = g_input_stream_read_all(in, bytes.data(), kFirst, &n, nullptr, nullptr) && n == kFirst;
  std::size_t size = n;
  for (std::size_t room = 16 * 1024 * 1024; more; room *= 4) {
    std::vector<std::uint8_t> next;
    next.reserve(room);
    detail::advise_large_pages(next.data(), room);
    next.assign(bytes.begin(), bytes.begin() + long(size));
    next.resize(room);
    bytes = std::move(next);
    n = 0;
    more = g_input_stream_read_all(in, bytes.data() + size, room - size, &n, nullptr, nullptr) && n == room - size;
    size += n;
  }
  bytes.resize(size);
  if (size < kFirst) bytes.shrink_to_fit();
  return bytes;
}

Body read_body(WebKitURISchemeRequest* request) {
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return {std::shared_ptr<const char>(new char[1]{}, std::default_delete<const char[]>()), 0};
  Body body = read_body(in);
  g_object_unref(in);
  return body;
}

}  // namespace

void AppImpl::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<AppImpl*>(data)->handle_ipc(request);
}

void AppImpl::handle_ipc(WebKitURISchemeRequest* request) {
  SchemeResponse refused{403, "application/json", Json("refused").dump(), ""};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_c = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? window_for_view(view) : nullptr;
  std::string origin = origin_c ? origin_c : "";
  if (method && std::strcmp(method, "OPTIONS") == 0 && window && !origin.empty()) {
    // A CORS preflight runs no command; it only lets the real POST through.
    SchemeResponse pre{204, "text/plain", "", origin};
    finish(request, pre);
    return;
  }
  // Only POSTs with an Origin from one of our windows are calls at all.
  if (!method || std::strcmp(method, "POST") != 0 || origin.empty() || !window) {
    finish(request, refused);
    return;
  }
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  std::string command = percent_decode(path_c && path_c[0] == '/' ? path_c + 1 : (path_c ? path_c : ""));

  g_object_ref(request);
  Reply reply([request, origin](bool ok, std::string text) {
    MainThread::invoke([request, origin, ok, text = std::move(text)] {
      SchemeResponse r{ok ? 200 : 400, "application/json", text, origin};
      finish(request, r);
      g_object_unref(request);
    });
  });

  CallSource src;
  src.command = command;
  src.window_label = window->label();
  src.webview_label = window->label();
  src.local = origin == kLocalOrigin;
  src.origin_url = origin;
  // The access decision: every call passes here before any handler runs.
  Status allowed = settings_->access ? settings_->access(src)
                                     : Status(std::unexpected("Command " + command + " not allowed by ACL"));
  if (!allowed) {
    reply.reject(allowed.error());
    return;
  }

  const char* ctype = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  Invoke inv;
  inv.command = command;
  inv.webview_label = window->label();
  inv.window = window;
  inv.app = this;
  inv.reply = reply;
  if (ctype && std::strcmp(ctype, "application/octet-stream") == 0) {
    GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
    inv.payload = Payload(in ? read_bytes(in) : std::vector<std::uint8_t>());
    if (in) g_object_unref(in);
  } else {
    Body body = read_body(request);
    // An object is read in place; anything else (or what the in-place reader leaves) is checked
    // for depth before the full parser, which recurses per level, sees it.
    if (body.size == 0) {
      inv.payload = Payload(Json::object());
    } else if (auto in_place = Payload::from_object_text(body.data, body.size)) {
      inv.payload = std::move(*in_place);
    } else if (!detail::json_text_within_depth(body.text())) {
      return reply.reject(detail::kJsonTooDeep);
    } else {
      Json parsed = Json::parse(body.text().begin(), body.text().end(), nullptr, false);
      if (parsed.is_discarded()) {
        reply.reject("invalid JSON in the call's arguments");
        return;
      }
      inv.payload = Payload(std::move(parsed));
    }
  }

  bool handled = false;
  if (command.rfind("plugin:", 0) == 0) {
    handled = detail::handle_core_command(*this, inv);
  } else if (settings_->handler) {
    handled = settings_->handler(inv);
  }
  if (!handled) inv.reply.reject("Command " + command + " not found");
}

}  // namespace webshell::gtk
