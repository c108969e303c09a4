// The Windows command line of a child process. Programs split their command line with the C
// runtime's rules (those of CommandLineToArgvW), so each argument is written so that those
// rules give it back unchanged: quoted when it is empty or holds a space, a tab or a quote;
// backslashes doubled only where a quote follows them.
#pragma once

#include <string>
#include <vector>

namespace kavet::win {

std::wstring quote_argument(const std::wstring& argument);

// The arguments (program first), each quoted as needed, joined by single spaces.
std::wstring command_line(const std::vector<std::wstring>& argv);

}  // namespace kavet::win
