// Walking UTF-8 text one code point at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include <unicode/umachine.h>
#include <unicode/utf8.h>

namespace kavet {

// Calls `fn(c, bytes)` for each code point of `text` in order, `bytes` being the part of `text`
// it was read from. An ill-formed sequence gives a negative `c` (its bytes stand for one U+FFFD,
// as in a lossy decode).
template <typename Fn>
void for_each_code_point(std::string_view text, Fn&& fn) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = std::int32_t(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    fn(c, text.substr(std::size_t(at), std::size_t(i - at)));
  }
}

}  // namespace kavet
