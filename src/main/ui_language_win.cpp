#include "main/ui_language.hpp"

#include <windows.h>

namespace kavet {

std::uint32_t user_ui_language() { return GetUserDefaultUILanguage(); }

}  // namespace kavet
