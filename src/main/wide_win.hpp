// UTF-8 and the UTF-16 of the Windows interfaces. Ill-formed input (invalid UTF-8, lone
// surrogates) becomes U+FFFD, so every text converts.
#pragma once

#include <string>
#include <string_view>

namespace kavet::win {

std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The system's text for an error code (GetLastError's), without the trailing line break.
std::string error_text(unsigned long code);

}  // namespace kavet::win
