// Walking UTF-8 text one code point at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavet {

// A code point as read from UTF-8 text; negative for an ill-formed sequence.
using UChar32 = std::int32_t;

// Reads the code point at `i` and moves `i` past it. An ill-formed sequence gives -1 and moves
// past its maximal subpart only (the lead byte and the trail bytes that still fit), which is
// Unicode's recommended practice for a lossy decode and what ICU's U8_NEXT does.
inline UChar32 next_utf8_code_point(const std::uint8_t* s, std::size_t& i, std::size_t length) {
  std::uint32_t c = s[i++];
  if (c < 0x80) return UChar32(c);
  int trail;
  std::uint8_t low = 0x80, high = 0xBF;  // the range of the first trail byte
  if (c >= 0xC2 && c <= 0xDF) {
    trail = 1;
    c &= 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    trail = 2;
    if (c == 0xE0) low = 0xA0;   // no overlong forms
    if (c == 0xED) high = 0x9F;  // no surrogates
    c &= 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    trail = 3;
    if (c == 0xF0) low = 0x90;   // no overlong forms
    if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    c &= 0x07;
  } else {
    return -1;
  }
  for (; trail > 0; --trail) {
    if (i == length) return -1;
    const std::uint8_t t = s[i];
    if (t < low || t > high) return -1;
    low = 0x80;
    high = 0xBF;
    c = (c << 6) | (t & 0x3Fu);
    ++i;
  }
  return UChar32(c);
}

// Calls `fn(c, bytes)` for each code point of `text` in order, `bytes` being the part of `text`
// it was read from. An ill-formed sequence gives a negative `c` (its bytes stand for one U+FFFD,
// as in a lossy decode).
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t length = text.size();
  std::size_t i = 0;
  while (i < length) {
    const std::size_t at = i;
    const UChar32 c = next_utf8_code_point(s, i, length);
    fn(c, text.substr(at, i - at));
  }
}

}  // namespace kavet
