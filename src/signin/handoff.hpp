// The start-up hand-off: a shared sign-in left by another desktop app of the platform becomes
// a one-time ticket for the panel's session page.
#pragma once

#include <string>
#include <string_view>

namespace kavet {

// The outcome words of a hand-off that fell back to the panel's own sign-in.
enum class StartOutcome { NoRecord = 0, Refused = 1, Offline = 2, Busy = 3, NoVault = 4 };
std::string_view start_outcome_word(StartOutcome outcome);

// The start address: the session page address when the sign-in could be handed over, else a
// copy of the panel address. Never fails; logs one line.
std::string startup_handoff(const std::string& panel_address);

}  // namespace kavet
