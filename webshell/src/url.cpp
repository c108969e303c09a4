// The WHATWG URL Standard's basic URL parser (without a base URL) and its serialiser, so that every
// address reads here exactly as the webview reads it. Positions are byte offsets into UTF-8 text;
// every percent-encode set holds all non-ASCII code points, so encoding byte by byte is the same
// as encoding code point by code point.
#include "webshell/url.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "idna.hpp"

namespace webshell::url {
namespace {

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Setting bit 0x20 folds upper case onto lower case, and no byte other than a letter lands in the
// range: '[' (0x5B) becomes 0x7B, just past 'z'.
bool is_ascii_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(unsigned char c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// The caller must have checked is_ascii_hex first; other bytes give meaningless numbers. 'F' folds
// to 'f', and 'f' - 'a' + 10 is 15.
int hex_value(unsigned char c) {
  if (is_ascii_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}

std::string to_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = lower(c);
  return out;
}

// Strict UTF-8: no overlongs, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c < 0x80) { ++i; continue; }
    int len;
    char32_t cp;
    // Lead bytes C0 and C1 could start only overlong forms, and F5 and up only values past the
    // Unicode limit, so the ranges leave them out.
    if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
    else return false;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Two-byte forms need no overlong check, since a lead of C2 already gives at least 0x80. E0 80
    // 80 decodes to 0, below 0x800, and is refused here.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    i += len;
  }
  return true;
}

// ---- percent-encode sets -------------------------------------------------------------------------

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// No set holds '%', so escapes already present in the input, such as "%20", pass through and are
// not encoded twice. The first test also keeps a zero byte away from strchr, which would match the
// string's terminator.
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;  // the C0 control set, in every other set too
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return std::strchr(" \"<>`", c) != nullptr;
    case EncodeSet::Query:
      return std::strchr(" \"#<>", c) != nullptr;
    case EncodeSet::SpecialQuery:
      return std::strchr(" \"#<>'", c) != nullptr;
    case EncodeSet::Path:
      return std::strchr(" \"#<>?`{}", c) != nullptr;
    case EncodeSet::Userinfo:
      return std::strchr(" \"#<>?`{}/:;=@[\\]^|", c) != nullptr;
  }
  return true;
}

// Writes upper-case hex digits: byte 0xC3 in any set becomes "%C3".
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += '%';
    out += kHexUpper[c >> 4];
    out += kHexUpper[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

// Decodes in a single pass and does not scan its own output again, so "%2541" gives "%41" and not
// "A". A '%' without two hex digits after it is copied as it stands.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c == '%' && i + 2 < s.size() && is_ascii_hex(s[i + 1]) && is_ascii_hex(s[i + 2])) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- hosts ---------------------------------------------------------------------------------------

bool forbidden_host_char(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || std::strchr(" #/:<>?@[\\]^|", c) != nullptr;
}

// Stricter than the test for opaque hosts: a domain has already been percent-decoded when it gets
// here, so a '%' still in it is refused, while an opaque host may keep its escapes.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// IPv4 number: decimal, "0x" hex or "0" octal; nullopt on failure. Values beyond 2^32 saturate,
// which every caller refuses anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" is what ends up empty here, and it counts as zero. A lone "0" did not match the
  // octal case, which needs two characters, and is read as decimal.
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (unsigned char c : s) {
    unsigned d;
    if (radix == 16) {
      if (!is_ascii_hex(c)) return std::nullopt;
      d = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c) || static_cast<unsigned>(c - '0') >= radix) return std::nullopt;
      d = static_cast<unsigned>(c - '0');
    }
    v = v * radix + d;
    // The cap keeps v * radix + d below 2^45, so a very long run of digits cannot wrap round to a
    // small number that would pass as an address.
    if (v > (std::uint64_t(1) << 40)) v = std::uint64_t(1) << 40;  // saturate: far past any valid value
  }
  return v;
}

// The result holds at least one part, which lets callers use back() without a check: "" gives one
// empty part and "a." gives "a" and "". The parts are views into `s`, so its storage must outlive
// them.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a host must be an IPv4 address, looking at the last label and ignoring one
// trailing dot.
bool ends_in_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Accepts one to four numbers and writes the address back as four decimal bytes, so different
// spellings of one address compare equal.
std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last number fills all the bytes the others leave. For "127.1" there are two numbers, so
  // the limit is 2^24, and 1 + (127 << 24) is written as 127.0.0.1. With four numbers the limit is
  // 256.
  std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// Takes the text between the brackets. `piece` is the next slot to fill; `compress` is the slot
// just after the one "::" takes up, or -1 while none has been seen. Pieces after "::" are first
// stored right behind it and moved to the end once their count is known.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading colon is valid only as the first half of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    // A colon at the start of a round is the second half of "::", because the separator after a
    // piece has already been consumed below. A second "::" would be ambiguous and is refused.
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_ascii_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so the position goes back to
      // read them again as decimal.
      p -= static_cast<std::size_t>(length);
      // The IPv4 tail takes two pieces, so it must start at slot 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return std::nullopt;
        }
        if (at(p) == -1 || !is_ascii_digit(static_cast<unsigned char>(at(p)))) return std::nullopt;
        // Decimal only, with no leading zeros: in "01" the first digit makes the value 0, and a
        // further digit is then refused. The 255 check inside the loop also stops the number from
        // growing.
        while (at(p) != -1 && is_ascii_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return std::nullopt;
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal numbers share one piece: 192 and then 168 give 192 * 256 + 168, which is
        // 0xC0A8. That is why `piece` moves on after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:", promises a piece that does not come.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces behind "::" to the end of the address, last one first. For "1::2", compress
  // is 2 and piece is 3, so one swap exchanges slots 7 and 2 and leaves zeros between 1 and 2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::", all eight pieces must have been given.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& pieces) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len) { best = i; best_len = j - i; }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // Each piece before the last slot writes its own colon, so a run in the middle adds just one
      // more: 1,0,0,0,0,0,0,2 becomes "[1:", then ":", then "2]". A run at the start has no piece
      // before it and writes both.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    unsigned v = pieces[i];
    // The do-while form makes a zero piece come out as "0" and not as nothing.
    do { piece.insert(piece.begin(), hex[v & 15]); v >>= 4; } while (v);
    out += piece;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Domain to ASCII. An ASCII domain with no "xn--" label is only lower-cased, as the standard
// allows; anything else goes through UTS #46.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (unsigned char c : domain) ascii = ascii && c < 0x80;
  bool has_ace = false;
  // An "xn--" label is plain ASCII but carries encoded Unicode, so lower-casing it is not enough
  // and it takes the full route. The prefix is compared without regard to case.
  if (ascii) {
    for (auto label : split_dots(domain))
      has_ace = has_ace || (label.size() >= 4 && to_lower(label.substr(0, 4)) == "xn--");
  }
  std::optional<std::string> result;
  if (ascii && !has_ace) result = to_lower(domain);
  else result = detail::uts46_to_ascii(domain);
  if (!result || result->empty()) return std::nullopt;
  // The check runs on the result because percent-decoding may have brought delimiters in: "a%2Fb"
  // reaches this function as "a/b" and is refused here.
  for (unsigned char c : *result)
    if (forbidden_domain_char(c) || c >= 0x80) return std::nullopt;
  return result;
}

// The host parser: a bracketed IPv6 address, an opaque host (non-special schemes), or a domain
// that may turn out to be an IPv4 address.
std::optional<std::string> parse_host(std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return std::nullopt;
    return serialize_ipv6(*v6);
  }
  // An opaque host is neither decoded, lower-cased nor tried as IPv4, and an empty one is
  // accepted; the callers in the state machine decide whether empty is allowed.
  if (!special) {
    std::string out;
    for (unsigned char c : input) {
      if (forbidden_host_char(c)) return std::nullopt;
      append_encoded(out, c, EncodeSet::C0Control);
    }
    return out;
  }
  // Decoding has to come before the IPv4 test, or an escaped digit would hide an address:
  // "%30x7f.1" decodes to "0x7f.1" and ends up as 127.0.0.1.
  std::string domain = percent_decode(input);
  // UTF-8 decoding turns broken sequences into U+FFFD, which UTS #46 refuses.
  if (!valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  // Once the last label is numeric there is no way back to a domain: "a.1" fails as a whole
  // because "a" is not a number.
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- paths ---------------------------------------------------------------------------------------

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Path segments are not percent-decoded, so the escaped spellings of the dots have to be
// recognised here, or "%2e%2e" would be kept as an ordinary segment.
bool double_dot(std::string_view s) {
  std::string l = to_lower(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}
// Both "C:" and "C|" count; the path state rewrites the second form to the first.
bool windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool normalized_windows_drive_letter(std::string_view s) { return windows_drive_letter(s) && s[1] == ':'; }

// ---- the state machine ---------------------------------------------------------------------------

enum class State {
  SchemeStart, Scheme, SpecialAuthoritySlashes, PathOrAuthority, SpecialAuthorityIgnoreSlashes, Authority,
  Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

struct Record {
  std::string scheme, username, password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool opaque = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;
};

std::optional<Record> basic_parse(std::string_view raw) {
  // Leading and trailing C0 control or space go; ASCII tab and newline go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  input.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input += c;

  Record url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  // Positions refer to the filtered copy, so tabs and newlines inside the address can no longer
  // split a scheme or a delimiter.
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) -> int { return i < n ? static_cast<unsigned char>(input[i]) : -1; };
  auto remaining_starts_with = [&](std::size_t i, char c) { return at(i + 1) == static_cast<unsigned char>(c); };

  // The pointer may step back before 0 ("decrease pointer by 1", then the loop's increment); the
  // machine stops after the run that leaves it on the end of the input.
  for (std::ptrdiff_t p = 0;;) {
    const std::size_t i = static_cast<std::size_t>(p);
    const int c = at(i);
    switch (state) {
      case State::SchemeStart:
        if (c >= 0 && is_ascii_alpha(static_cast<unsigned char>(c))) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          return std::nullopt;  // no scheme, and there is no base to resolve against
        }
        break;

      case State::Scheme:
        if (c >= 0 && (is_ascii_alpha(static_cast<unsigned char>(c)) || is_ascii_digit(static_cast<unsigned char>(c)) ||
                       c == '+' || c == '-' || c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          special = is_special_scheme(url.scheme);
          // "file" is special as well, so it must be tested first to reach its own states, which
          // allow an empty host.
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with(i, '/')) {
            state = State::PathOrAuthority;
            // Skips the first slash, so the next state looks at what follows it. For "foo:/bar"
            // that is 'b': no authority, and the path state starts there.
            ++p;
          } else {
            url.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          return std::nullopt;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && remaining_starts_with(i, '/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // The last '@' ends the credentials, so an earlier one turns out to be part of them. For
          // "u@v@h" the first round stores "u", the second appends "%40v", and the host is "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            // The first colon splits the user name from the password. Later ones are data:
            // "u:p:q@h" stores the password as "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Host:
        // Colons inside brackets belong to an IPv6 address, so in "[::1]:80" only the one after
        // ']' starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          // The delimiter is left for the next state to read. At the end of the input this step
          // back also keeps the loop going for one more run, which the path states need to finish.
          --p;
          if (special && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, special);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::Port:
        if (c >= 0 && is_ascii_digit(static_cast<unsigned char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after every digit, so the sum cannot overflow however long the input is.
              // Leading zeros do no harm: "0080" is 80.
              if (port > 65535) return std::nullopt;
            }
            if (static_cast<int>(port) == default_port(url.scheme)) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        // A file URL has a host in every case, empty unless FileHost finds a name.
        url.host = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter is a path segment, not a host; the buffer goes on
            // into the path state.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = std::string();
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return std::nullopt;
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c != -1) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == -1 || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (double_dot(buffer)) {
            // Shorten the path, but never past a file URL's drive letter.
            if (!(url.scheme == "file" && url.path.size() == 1 && normalized_windows_drive_letter(url.path[0])) &&
                !url.path.empty())
              url.path.pop_back();
            // A dot segment at the end leaves an empty segment, which keeps the trailing slash:
            // "/a/b/.." removes "b" and becomes "/a/". When a slash follows, the next segment
            // takes that place.
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            if (url.scheme == "file" && url.path.empty() && windows_drive_letter(buffer)) {
              // "C|" is stored as "C:", the form that the check for ".." above protects from
              // removal.
              buffer[1] = ':';
              if (url.host && !url.host->empty()) url.host = std::string();
            }
            // Empty segments are kept, so "/a//b" has three segments and is not merged into
            // "/a/b".
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c != -1) {
          append_encoded(url.opaque_path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == -1 || c == '#') {
          // The apostrophe is encoded for special schemes alone: "?a'b" becomes "a%27b" under
          // https and stays as it is under foo.
          for (unsigned char b : buffer)
            append_encoded(*url.query, b, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::Fragment:
        // The fragment may be dereferenced because each transition into this state sets it first.
        // A later '#' is ordinary data here.
        if (c != -1) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    if (p >= static_cast<std::ptrdiff_t>(n)) break;
    ++p;
  }
  return url;
}

}  // namespace

// These schemes make the parser accept '\' as a slash, demand a host (except for file), and treat
// that host as a domain or IP address.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Returns -1 when there is no default, which includes "file" although it is special.
int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

std::optional<Url> parse(std::string_view input) {
  // Our input is UTF-8 text; a browser never holds anything else.
  if (!valid_utf8(input)) return std::nullopt;
  auto record = basic_parse(input);
  if (!record) return std::nullopt;

  Url out;
  out.scheme = std::move(record->scheme);
  out.username = std::move(record->username);
  out.password = std::move(record->password);
  out.has_host = record->host.has_value();
  if (record->host) out.host = std::move(*record->host);
  out.port = record->port;
  if (record->opaque) {
    out.path = std::move(record->opaque_path);
  } else {
    // Each segment brings its own leading slash, so one empty segment gives "/" and an empty list
    // gives "".
    for (const auto& segment : record->path) {
      out.path += '/';
      out.path += segment;
    }
  }
  out.query = std::move(record->query);
  out.fragment = std::move(record->fragment);
  return out;
}

// Puts the parts together without encoding anything, so it relies on fields already encoded as
// parse leaves them. A path of "//x" without a host is written "foo:/.//x"; on reading, the "."
// segment is dropped and the same path returns.
std::string Url::href() const {
  std::string s = scheme + ":";
  if (has_host) {
    s += "//";
    // A password without a user name is still written, as ":p@". An empty password loses its
    // colon.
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

}  // namespace webshell::url
