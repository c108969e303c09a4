// The one platform step of URL host parsing: UTS #46 domain-to-ASCII. Each platform supplies it in a
// file of its own (ICU here; IdnToAscii on Windows), so the URL reader itself stays portable.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace webshell::url::detail {

// UTS #46 ToASCII of a UTF-8 domain with the URL Standard's flags: CheckHyphens=false,
// CheckBidi=true, CheckJoiners=true, UseSTD3ASCIIRules=false, Transitional_Processing=false,
// VerifyDnsLength=false. nullopt on any other UTS #46 error or on input that is not UTF-8.
// The result may still be empty or hold characters a host may not; the caller checks those.
std::optional<std::string> uts46_to_ascii(std::string_view utf8_domain);

}  // namespace webshell::url::detail
