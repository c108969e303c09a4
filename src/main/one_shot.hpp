// The two one-shot command-line modes of the shared sign-in: "--kavet-signin-state" prints
// whether a shared record is present, "--kavet-signout" signs out of every desktop app of the
// platform. Both end the process.
#pragma once

#include <string>
#include <vector>

namespace kavet {

// Scans every argument (the program path too) for the two switches, compared whole and
// case-sensitively; the state mode wins when both occur. Runs the mode and calls std::exit
// (0, or 2 when signing out failed); returns only when neither switch occurs.
void run_one_shot(const std::vector<std::string>& args);

}  // namespace kavet
