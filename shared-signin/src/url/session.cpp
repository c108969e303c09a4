#include "url/session.hpp"

#include "kavet/build_settings.hpp"
#include "net/text.hpp"

namespace kavet::signin {

std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next) {
  std::string url(origin);
  url += "/api/sso/session?ticket=";
  url += percent_encode(ticket);
  url += "&next=";
  url += percent_encode(next);
  return url;
}

std::string session_url(std::string_view ticket, std::string_view next) {
  return session_url(settings::kPanelOrigin, ticket, next);
}

namespace {

// Whether a path that starts with "/" resolves, against a special URL such as the panel's, to an
// address with a host of its own: after the browser removes ASCII tabs and newlines, a second
// character that is "/" or "\\" makes it a scheme-relative address.
bool names_another_host(std::string_view path) {
  std::size_t seen = 0;
  for (char c : path) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (++seen == 2) return c == '/' || c == '\\';
  }
  return false;
}

}  // namespace

std::string safe_next_path(std::string_view address) {
  std::string_view text = is_valid_utf8(address) ? trim_unicode_space(address) : address;
  if (const auto sep = text.find("://"); sep != std::string_view::npos) text.remove_prefix(sep + 3);
  const auto start = text.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  std::string result;
  if (text[start] != '/') result.push_back('/');
  result.append(text.substr(start));
  // "//host" would name another site; keep a single leading slash.
  std::size_t drop = 0;
  while (result.size() - drop > 1 && result[drop] == '/' && result[drop + 1] == '/') ++drop;
  result.erase(0, drop);
  if (result.empty()) return "/";
  // A browser resolves the next path against the panel after dropping tabs and newlines and with
  // "\\" read as "/": "/\\evil.example" or "/<TAB>/evil.example" would name another host. Such a
  // path is not kept at all.
  if (names_another_host(result)) return "/";
  return result;
}

}  // namespace kavet::signin
