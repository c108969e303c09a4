// The page scripts injected into every panel window after the page globals:
// the desktop bridge followed by the scope guard, as built into the program.
#pragma once

#include <string_view>

namespace kavet {

// UTF-8 text, each script ending with a line feed; lives for the whole process.
std::string_view page_scripts();

}  // namespace kavet
