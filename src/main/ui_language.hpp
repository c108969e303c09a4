// The user's interface language as a Windows language identifier (primary language in the low
// 10 bits). Windows: GetUserDefaultUILanguage. Linux: the first language of LANGUAGE, LC_ALL,
// LC_MESSAGES or LANG, mapped to its identifier (ui_locale and windows_language_id).
#pragma once

#include <cstdint>

namespace kavet {

std::uint32_t user_ui_language();

}  // namespace kavet
