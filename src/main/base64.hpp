// The update stream's base64: the standard alphabet; tab, LF, CR and space skipped wherever they
// stand; the first "=" ends the input, whatever follows; any other byte fails; bits of an
// incomplete last group are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavet {

// Decodes all of `text` into `out` (reserved at (length / 4) × 3 + 3 first), replacing what it
// held. False for a bad byte; `out` is then empty.
bool decode_base64(std::string_view text, std::string& out);

// The part of `text` that decodes: everything before the first "=" (all of it when there is
// none), or nullopt when a byte before that is neither a symbol nor skipped white space.
std::optional<std::string_view> base64_extent(std::string_view text);

// Decodes text already checked by base64_extent, piece by piece: the pieces may be cut anywhere,
// the bits of a group cut in two are carried over to the next piece.
class Base64Pieces {
 public:
  // Room `out` needs for a piece of `n` input bytes.
  static constexpr std::size_t room_for(std::size_t n) { return n / 4 * 3 + 40; }
  // Decodes `piece` into `out` (room_for(piece.size()) bytes); returns the bytes written.
  std::size_t decode(std::string_view piece, std::uint8_t* out);

 private:
  std::uint32_t bits_ = 0;
  int pending_ = 0;  // bits in bits_ not yet emitted, 0 to 6
};

}  // namespace kavet
