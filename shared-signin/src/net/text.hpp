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

// False for a text the JSON library would quietly accept although it is no JSON text: one
// that starts with a byte-order mark (skipped by the library) or holds a NUL byte anywhere
// (taken as the end of the input). JSON itself never has either outside a string escape.
bool is_bare_json_text(std::string_view text);

}  // namespace kavet::signin
