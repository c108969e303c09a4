// Linux: the properties as ICU reports them.
#include "uniprops/uniprops.hpp"

#include <unicode/uchar.h>

namespace kavet::uni {

// Tests the Unicode White_Space property, which differs from ICU's other space tests: U+00A0
// counts here but not for u_isWhitespace, while U+001C counts there but not here.
bool is_white_space(std::int32_t c) { return u_isUWhiteSpace(c); }

// Wider than the nonspacing marks: U+200C has this property although its category is a format
// character, so general_category cannot stand in for the test.
bool is_grapheme_extend(std::int32_t c) { return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND); }

// Translates ICU's constants one by one, so callers do not depend on ICU's numbering or on the
// order of GeneralCategory's enumerators. For 'A', ICU gives U_UPPERCASE_LETTER and the answer is
// Lu.
GeneralCategory general_category(std::int32_t c) {
  using G = GeneralCategory;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER: return G::Lu;
    case U_LOWERCASE_LETTER: return G::Ll;
    case U_TITLECASE_LETTER: return G::Lt;
    case U_MODIFIER_LETTER: return G::Lm;
    case U_OTHER_LETTER: return G::Lo;
    case U_NON_SPACING_MARK: return G::Mn;
    case U_COMBINING_SPACING_MARK: return G::Mc;
    case U_ENCLOSING_MARK: return G::Me;
    case U_DECIMAL_DIGIT_NUMBER: return G::Nd;
    case U_LETTER_NUMBER: return G::Nl;
    case U_OTHER_NUMBER: return G::No;
    case U_CONNECTOR_PUNCTUATION: return G::Pc;
    case U_DASH_PUNCTUATION: return G::Pd;
    case U_START_PUNCTUATION: return G::Ps;
    case U_END_PUNCTUATION: return G::Pe;
    case U_INITIAL_PUNCTUATION: return G::Pi;
    case U_FINAL_PUNCTUATION: return G::Pf;
    case U_OTHER_PUNCTUATION: return G::Po;
    case U_MATH_SYMBOL: return G::Sm;
    case U_CURRENCY_SYMBOL: return G::Sc;
    case U_MODIFIER_SYMBOL: return G::Sk;
    case U_OTHER_SYMBOL: return G::So;
    case U_SPACE_SEPARATOR: return G::Zs;
    case U_LINE_SEPARATOR: return G::Zl;
    case U_PARAGRAPH_SEPARATOR: return G::Zp;
    case U_CONTROL_CHAR: return G::Cc;
    case U_FORMAT_CHAR: return G::Cf;
    case U_SURROGATE: return G::Cs;
    case U_PRIVATE_USE_CHAR: return G::Co;
    // U_UNASSIGNED has no case of its own and lands here. ICU also reports it for values outside 0
    // to 0x10FFFF, so this function needs no range check.
    default: return G::Cn;
  }
}

BidiClass bidi_class(std::int32_t c) {
  using B = BidiClass;
  // Values that are no code point are settled before ICU is asked: -1 and 0x110000 give L, while
  // 0x10FFFF still goes to the lookup.
  if (c < 0 || c > 0x10FFFF) return B::L;
  switch (u_charDirection(c)) {
    case U_LEFT_TO_RIGHT: return B::L;
    case U_RIGHT_TO_LEFT: return B::R;
    case U_RIGHT_TO_LEFT_ARABIC: return B::AL;
    case U_EUROPEAN_NUMBER: return B::EN;
    case U_EUROPEAN_NUMBER_SEPARATOR: return B::ES;
    case U_EUROPEAN_NUMBER_TERMINATOR: return B::ET;
    case U_ARABIC_NUMBER: return B::AN;
    case U_COMMON_NUMBER_SEPARATOR: return B::CS;
    case U_DIR_NON_SPACING_MARK: return B::NSM;
    case U_BOUNDARY_NEUTRAL: return B::BN;
    case U_BLOCK_SEPARATOR: return B::B;
    case U_SEGMENT_SEPARATOR: return B::S;
    case U_WHITE_SPACE_NEUTRAL: return B::WS;
    case U_OTHER_NEUTRAL: return B::ON;
    case U_LEFT_TO_RIGHT_EMBEDDING: return B::LRE;
    case U_LEFT_TO_RIGHT_OVERRIDE: return B::LRO;
    case U_RIGHT_TO_LEFT_EMBEDDING: return B::RLE;
    case U_RIGHT_TO_LEFT_OVERRIDE: return B::RLO;
    case U_POP_DIRECTIONAL_FORMAT: return B::PDF;
    case U_LEFT_TO_RIGHT_ISOLATE: return B::LRI;
    case U_RIGHT_TO_LEFT_ISOLATE: return B::RLI;
    case U_FIRST_STRONG_ISOLATE: return B::FSI;
    case U_POP_DIRECTIONAL_ISOLATE: return B::PDI;
    // A direction value without a case above gets the same answer as a value out of range.
    default: return B::L;
  }
}

}  // namespace kavet::uni
