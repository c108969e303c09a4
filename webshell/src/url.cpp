// Absolute URL parsing: Boost.URL does the RFC 3986 grammar, this file adds what a browser does on
// top of it (host canonicalisation, default ports, dot segments, WHATWG serialisation) and refuses
// every input where the two readings could end with different hosts.
#include "webshell/url.hpp"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <boost/url.hpp>
#include <unicode/uidna.h>

namespace webshell::url {
namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower_ascii(c);
  return out;
}

constexpr char kHex[] = "0123456789ABCDEF";

void append_pct(std::string& out, unsigned char c) {
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8 check: no overlongs, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) { ++i; continue; }
    int len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

std::optional<std::string> percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Code points that a browser refuses in a domain once it has been mapped to ASCII.
bool forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F || c >= 0x80) return true;
  return std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

// A browser reads a host whose last label is a number as an IPv4 address, in any of several
// bases and part counts. Boost.URL only types strict dotted decimal as IPv4, so every other
// numeric form is refused rather than guessed at.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (;;) {
    auto dot = host.find('.', start);
    labels.push_back(host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels.back().empty()) {
    if (labels.size() == 1) return false;
    labels.pop_back();
  }
  auto last = labels.back();
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
  if (all_digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (hex_value(c) < 0) return false;
    return true;
  }
  return false;
}

// WHATWG domain-to-ASCII: UTS #46 non-transitional, bidi and joiner checks on, hyphen and DNS
// length checks off.
std::optional<std::string> domain_to_ascii(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (U_FAILURE(status) || idna == nullptr) return std::nullopt;
  std::string out(utf8.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(len) + 1, '\0');
    info = UIDNA_INFO_INITIALIZER;
    len = uidna_nameToASCII_UTF8(idna, utf8.data(), static_cast<int32_t>(utf8.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(len));
  if (out.empty()) return std::nullopt;
  for (unsigned char c : out)
    if (forbidden_domain_char(c)) return std::nullopt;
  return out;
}

std::string serialize_ipv6(const boost::urls::ipv6_address& addr) {
  auto bytes = addr.to_bytes();
  std::array<unsigned, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = (unsigned(bytes[2 * i]) << 8) | bytes[2 * i + 1];
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) { best = i; best_len = j - i; }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string piece;
    unsigned v = pieces[i];
    do { piece.insert(piece.begin(), hex[v & 15]); v >>= 4; } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// "." and ".." as a browser recognises them, including their percent-encoded forms.
bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool double_dot(std::string_view s) {
  std::string l = to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// A path that starts with "/", split and cleaned the way a browser's path state does it.
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::string_view rest = path.substr(1);
  for (;;) {
    auto slash = rest.find('/');
    bool last = slash == std::string_view::npos;
    std::string_view seg = last ? rest : rest.substr(0, slash);
    if (double_dot(seg)) {
      if (!out.empty()) out.pop_back();
      if (last) out.emplace_back();
    } else if (single_dot(seg)) {
      if (last) out.emplace_back();
    } else {
      out.push_back(seg);
    }
    if (last) break;
    rest = rest.substr(slash + 1);
  }
  std::string s;
  for (auto seg : out) {
    s += '/';
    s += seg;
  }
  return s;
}

// Boost.URL accepts some characters that a browser percent-encodes in these components.
std::string encode_chars(std::string_view s, const char* set) {
  std::string out;
  for (char c : s) {
    if (std::strchr(set, c) != nullptr) append_pct(out, static_cast<unsigned char>(c));
    else out += c;
  }
  return out;
}

bool parse_port(std::string_view digits, int& out) {
  long v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > 65535) return false;
  }
  out = static_cast<int>(v);
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::optional<Url> parse(std::string_view input) {
  if (input.empty()) return std::nullopt;
  // A browser strips these or reads them as separators; either way its reading can differ.
  if (is_c0_or_space(input.front()) || is_c0_or_space(input.back())) return std::nullopt;
  for (char c : input)
    if (c == '\\' || c == '\t' || c == '\n' || c == '\r') return std::nullopt;
  if (!valid_utf8(input)) return std::nullopt;

  // Non-ASCII text is UTF-8 percent-encoded first, as a browser does outside the host; the host
  // is decoded again below before UTS #46 sees it.
  std::string ascii;
  ascii.reserve(input.size());
  for (unsigned char c : input) {
    if (c >= 0x80) append_pct(ascii, c);
    else ascii += static_cast<char>(c);
  }

  auto parsed = boost::urls::parse_uri(ascii);
  if (!parsed) return std::nullopt;
  const boost::urls::url_view& u = *parsed;
  // Boost.URL 1.81 accepts some inputs by ending the authority early ("https://a@b@c/" gives
  // host "b" and path "@c/"). A browser ends the authority at the first "/", "?" or "#" only, so
  // the split must be exactly that one, and the parts must make up the whole input.
  if (u.has_authority()) {
    std::string_view after = std::string_view(ascii).substr(u.scheme().size() + 3);
    auto end = after.find_first_of("/?#");
    if (after.substr(0, end) != std::string_view(u.encoded_authority())) return std::nullopt;
    if (!u.encoded_path().empty() && u.encoded_path().front() != '/') return std::nullopt;
  }
  {
    std::string rebuilt = std::string(u.scheme()) + ":";
    if (u.has_authority()) rebuilt += "//" + std::string(u.encoded_authority());
    rebuilt += u.encoded_path();
    if (u.has_query()) rebuilt += "?" + std::string(u.encoded_query());
    if (u.has_fragment()) rebuilt += "#" + std::string(u.encoded_fragment());
    if (rebuilt != ascii) return std::nullopt;
  }

  Url out;
  out.scheme = to_lower(u.scheme());
  const bool special = is_special_scheme(out.scheme);
  const bool file = out.scheme == "file";

  if (u.has_authority()) {
    out.has_host = true;
    if (u.has_userinfo()) {
      if (file) return std::nullopt;
      out.username = encode_chars(u.encoded_user(), ";=");
      if (u.has_password()) out.password = encode_chars(u.encoded_password(), ":;=");
    }
    switch (u.host_type()) {
      case boost::urls::host_type::ipv4:
        out.host = std::string(u.encoded_host());
        break;
      case boost::urls::host_type::ipv6:
        out.host = serialize_ipv6(u.host_ipv6_address());
        break;
      case boost::urls::host_type::name:
      case boost::urls::host_type::none: {
        std::string encoded(u.encoded_host());
        if (special) {
          if (encoded.empty()) {
            // "https:///x" is read by a browser with the first path segment as the host.
            if (!file) return std::nullopt;
          } else {
            auto decoded = percent_decode(encoded);
            if (!decoded || !valid_utf8(*decoded)) return std::nullopt;
            auto host = domain_to_ascii(*decoded);
            if (!host || ends_in_number(*host)) return std::nullopt;
            out.host = *host;
            if (file && out.host == "localhost") out.host.clear();
          }
        } else {
          // Opaque host: kept as written, percent-encoding and case included.
          out.host = encoded;
        }
        break;
      }
      default:
        return std::nullopt;  // IPvFuture: no browser accepts it
    }
    if (u.has_port() && !u.port().empty()) {
      if (file) return std::nullopt;
      int port = 0;
      if (!parse_port(u.port(), port)) return std::nullopt;
      if (port != default_port(out.scheme)) out.port = static_cast<std::uint16_t>(port);
    }
  } else if (special) {
    // "https:evil.com" and "https:/evil.com": a browser finds a host where RFC 3986 finds a path.
    return std::nullopt;
  }

  std::string path(u.encoded_path());
  if (!path.empty() && path.front() == '/') path = remove_dot_segments(path);
  else if (special) path = "/";  // with an authority the path is empty or starts with "/"
  out.path = std::move(path);

  if (u.has_query()) out.query = special ? encode_chars(u.encoded_query(), "'") : std::string(u.encoded_query());
  if (u.has_fragment()) out.fragment = std::string(u.encoded_fragment());
  return out;
}

std::string Url::href() const {
  std::string s = scheme + ":";
  if (has_host) {
    s += "//";
    if (!username.empty() || !password.empty()) {
      s += username;
      if (!password.empty()) s += ":" + password;
      s += '@';
    }
    s += host;
    if (port) s += ":" + std::to_string(*port);
  } else if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
    // Keeps "//x" from being read back as an authority.
    s += "/.";
  }
  s += path;
  if (query) s += "?" + *query;
  if (fragment) s += "#" + *fragment;
  return s;
}

std::string Url::origin() const {
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp") {
    std::string s = scheme + "://" + host;
    if (port) s += ":" + std::to_string(*port);
    return s;
  }
  return "null";
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

}  // namespace webshell::url
