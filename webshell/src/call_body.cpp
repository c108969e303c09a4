#include "call_body.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace webshell::detail {

namespace {

class Scanner {
 public:
  // `s` is followed by a NUL byte (a std::string's terminator), so looking one byte past any
  // token never needs a bounds check: NUL ends every token and is valid nowhere.
  Scanner(std::string_view s, std::size_t max_depth) : s_(s), p_(s.data()), max_depth_(max_depth) {}

  std::optional<std::vector<BodyMember>> object() {
    std::vector<BodyMember> members;
    ws();
    if (peek() != '{') return std::nullopt;
    ++i_;
    ws();
    if (peek() == '}') {
      ++i_;
    } else {
      for (;;) {
        ws();
        BodyMember m;
        const std::size_t key_at = i_;
        bool escaped = false;
        if (peek() != '"' || !string(escaped) || escaped) return std::nullopt;
        m.key = s_.substr(key_at + 1, i_ - key_at - 2);
        ws();
        if (peek() != ':') return std::nullopt;
        ++i_;
        ws();
        const std::size_t value_at = i_;
        if (peek() == '"') {
          escaped = false;
          if (!string(escaped)) return std::nullopt;
          m.plain = !escaped;
          if (m.plain) m.text = s_.substr(value_at + 1, i_ - value_at - 2);
        } else if (!value()) {
          return std::nullopt;
        }
        m.value = s_.substr(value_at, i_ - value_at);
        members.push_back(m);
        ws();
        if (peek() == ',') {
          ++i_;
          continue;
        }
        if (peek() == '}') {
          ++i_;
          break;
        }
        return std::nullopt;
      }
    }
    ws();
    if (i_ != s_.size()) return std::nullopt;
    return members;
  }

 private:
  // Past the end reads as NUL, which nothing in JSON outside a string accepts.
  char peek() const { return p_[i_]; }
  void ws() {
    for (char c = p_[i_]; c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = p_[++i_]) {
    }
  }

  // One member value that is not a top-level string; nesting without recursion, one level of
  // the body's own object already counted.
  bool value() {
    std::vector<char> open;  // '{' or '[' per level entered
    open.reserve(16);
    for (;;) {
      ws();
      const char c = peek();
      bool ended = false;  // the value just read was an empty container
      if (c == '{' || c == '[') {
        if (open.size() + 2 > max_depth_) return false;
        open.push_back(c);
        ++i_;
        ws();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++i_;
          open.pop_back();
          ended = true;
        } else if (c == '{') {
          if (!key()) return false;
          continue;
        } else {
          continue;
        }
      }
      if (!ended) {
        bool escaped = false;
        if (c == '"') {
          if (!string(escaped)) return false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
          if (!number()) return false;
        } else if (!literal(c)) {
          return false;
        }
      }
      // After a value: a separator, or the ends of as many containers as close here.
      for (;;) {
        if (open.empty()) return true;
        ws();
        const char n = peek();
        if (n == ',') {
          ++i_;
          if (open.back() == '{' && !key()) return false;
          break;
        }
        if (n == (open.back() == '{' ? '}' : ']')) {
          ++i_;
          open.pop_back();
          continue;
        }
        return false;
      }
    }
  }

  bool key() {
    ws();
    bool escaped = false;
    if (peek() != '"' || !string(escaped)) return false;
    ws();
    if (peek() != ':') return false;
    ++i_;
    return true;
  }

  // true, false or null; the terminator stops a comparison at the end.
  bool literal(char first) {
    const char* word = first == 't' ? "true" : first == 'f' ? "false" : first == 'n' ? "null" : nullptr;
    if (!word) return false;
    std::size_t k = 0;
    for (; word[k] != '\0'; ++k) {
      if (p_[i_ + k] != word[k]) return false;
    }
    i_ += k;
    return true;
  }

  // An integer part and a fraction; an exponent is left to the full parser.
  bool number() {
    if (peek() == '-') ++i_;
    const std::size_t digits_at = i_;
    if (peek() == '0') {
      ++i_;
    } else if (peek() >= '1' && peek() <= '9') {
      while (peek() >= '0' && peek() <= '9') ++i_;
    } else {
      return false;
    }
    if (i_ - digits_at > 300) return false;
    if (peek() == '.') {
      ++i_;
      if (!(peek() >= '0' && peek() <= '9')) return false;
      while (peek() >= '0' && peek() <= '9') ++i_;
    }
    return peek() != 'e' && peek() != 'E';
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Four hex digits after "\u" at i_ (which stands on the "u").
  bool u_escape(int& cp) {
    if (s_.size() - i_ < 5) return false;
    cp = 0;
    for (std::size_t k = 1; k <= 4; ++k) {
      int h = hex(s_[i_ + k]);
      if (h < 0) return false;
      cp = cp * 16 + h;
    }
    i_ += 5;
    return true;
  }

  // A string at i_ (on its opening quote), checked as the full parser checks it: no control
  // characters, known escapes, paired surrogates, well-formed UTF-8. Leaves i_ after the
  // closing quote.
  bool string(bool& escaped) {
    ++i_;
    const std::size_t n = s_.size();
    const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
    for (;;) {
#if defined(__SSE2__)
      // Sixteen plain bytes at a time: printable ASCII other than the quote and the backslash.
      while (n - i_ >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i_));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));  // signed: bytes of 0x80 and above too
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) {
          i_ += std::size_t(__builtin_ctz(unsigned(mask)));
          break;
        }
        i_ += 16;
      }
#endif
      if (i_ >= n) return false;
      const unsigned char c = u[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        escaped = true;
        if (++i_ >= n) return false;
        const char e = s_[i_];
        if (e == 'u') {
          int cp = 0;
          if (!u_escape(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (peek() != '\\') return false;
            ++i_;
            if (peek() != 'u' || !u_escape(cp) || cp < 0xDC00 || cp > 0xDFFF) return false;
          }
          continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
          return false;
        ++i_;
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      if (!utf8_sequence(u, n)) return false;
    }
  }

  // One multi-byte UTF-8 sequence at i_, in the well-formed ranges only.
  bool utf8_sequence(const unsigned char* u, std::size_t n) {
    const unsigned char c = u[i_];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i_ < len) return false;
    if (u[i_ + 1] < lo || u[i_ + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (u[i_ + k] < 0x80 || u[i_ + k] > 0xBF) return false;
    }
    i_ += len;
    return true;
  }

  std::string_view s_;
  const char* p_;
  std::size_t max_depth_;
  std::size_t i_ = 0;
};

}  // namespace

std::optional<std::vector<BodyMember>> scan_object_body(std::string_view body, std::size_t max_depth) {
  if (max_depth == 0) return std::nullopt;
  return Scanner(body, max_depth).object();
}

}  // namespace webshell::detail
