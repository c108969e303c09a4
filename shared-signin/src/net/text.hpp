// Small text helpers the sign-in code shares: strict UTF-8 checking and trimming of Unicode
// white space (the White_Space property, as ICU knows it).
#pragma once

#include <string_view>

namespace kavet::signin {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The text without Unicode white space at either end. The text must be valid UTF-8.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace kavet::signin
