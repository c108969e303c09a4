#include "main/ui_language.hpp"

#include <cstdlib>

#include "main/start.hpp"

namespace kavet {

std::uint32_t user_ui_language() {
  return windows_language_id(ui_locale([](const char* name) -> const char* { return std::getenv(name); }));
}

}  // namespace kavet
