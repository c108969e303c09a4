// Addresses the program's windows do not show (another site, mailto:, tel:, ...) go to the
// user's own programs: on Linux through `xdg-open`.
#pragma once

#include <string>
#include <vector>

namespace kavet {

// The command line that opens `address`; empty for what is not an absolute address with a
// scheme (nothing that could read as an option).
std::vector<std::string> external_open_command(const std::string& address);

// Starts the opener for `address` and does not wait for it; a failure to start is one line on
// standard error.
void open_externally(const std::string& address);

}  // namespace kavet
