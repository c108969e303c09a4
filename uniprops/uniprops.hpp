// The few Unicode character properties the program reads: White_Space, Grapheme_Extend, the
// general category and the bidi class. One implementation per system: ICU on Linux, a table made at build time
// from the Unicode Character Database on Windows (which has no ICU).
#pragma once

#include <cstdint>

namespace kavet::uni {

// The general category (UAX #44), in the order of its long names' table.
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};

// The bidirectional class (UAX #9).
enum class BidiClass : std::uint8_t {
  L, R, AL, EN, ES, ET, AN, CS, NSM, BN, B, S, WS, ON, LRE, LRO, RLE, RLO, PDF, LRI, RLI, FSI, PDI,
};

// Code points outside 0..0x10FFFF have none of the properties, the category Cn
// and the bidi class L.
bool is_white_space(std::int32_t c);
bool is_grapheme_extend(std::int32_t c);
GeneralCategory general_category(std::int32_t c);
BidiClass bidi_class(std::int32_t c);

}  // namespace kavet::uni
