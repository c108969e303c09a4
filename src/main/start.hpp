// Process start: the start address and the window title.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavet {

// The start address for the process arguments (program path first): the second element exactly
// as given when it is an https address on the panel server's host, else a copy of the built-in
// panel address. Elements after the second are ignored.
std::string choose_start_address(const std::vector<std::string>& args);

// The window title for the user's interface language: "کوئنت" for Persian, else "Quenth".
std::string window_title();

// Looks up an environment variable; returns null when it is unset.
using EnvLookup = std::function<const char*(const char*)>;

// The user's interface language as a locale text ("fa_IR.UTF-8", "de"): the first language of
// LANGUAGE, else LC_ALL, LC_MESSAGES, LANG, in gettext's order. "C", "POSIX" and empty values
// count as none. Empty when none is set.
std::string ui_locale(const EnvLookup& getenv);

// The Windows language identifier (primary language in the low 10 bits, default sub-language)
// for a locale text such as "fa_IR.UTF-8", "pt-BR" or "en"; 0 (neutral) when unknown.
std::uint16_t windows_language_id(std::string_view locale);

// The title rule on a Windows language identifier: Persian when (id & 0x3FF) == 0x29.
std::string title_for_language_id(std::uint32_t id);

// window_title() with an injectable environment.
std::string window_title(const EnvLookup& getenv);

}  // namespace kavet
