// The sign-in diagnostics: one line on standard error per event, "[kavet-signin] " first.
#pragma once

#include <string>
#include <string_view>

namespace kavet::signin {

// The full line as written, line feed included.
std::string signin_log_line(std::string_view message);

void signin_log(std::string_view message);

}  // namespace kavet::signin
