// Standard base64 for test and benchmark inputs (the program only decodes).
#pragma once

#include <cstdint>
#include <string>

namespace kavet::testing {

// With padded false the '=' signs are left out and the characters before them stay the same.
inline std::string encode_base64(const std::string& bytes, bool padded = true) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended over their
    // neighbours.
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One or two bytes may remain: one gives two characters, two give three. "M" (0x4D) yields
  // indexes 19 and 16, so "TQ==".
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (i + 1 < bytes.size()) out += kAlphabet[(v >> 6) & 63];
    else if (padded) out += '=';
    if (padded) out += '=';
  }
  return out;
}

}  // namespace kavet::testing
