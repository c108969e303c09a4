// Small helpers the Windows platform files share: strict UTF-8 <-> UTF-16 conversion and the
// system's own text for an error code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavet::signin::win32 {

// nullopt when the text is not well-formed (invalid UTF-8, or a lone surrogate).
std::optional<std::wstring> to_wide(std::string_view utf8);
std::optional<std::string> to_utf8(std::wstring_view utf16);

// FormatMessage's text for a system error code, without the trailing line break; a generic
// text naming the code when the system has none.
std::string system_message(unsigned long code);

}  // namespace kavet::signin::win32
