// The address of the panel's session page, which turns a one-time ticket into a panel session
// and then shows a same-site path.
#pragma once

#include <string>
#include <string_view>

namespace kavet::signin {

// "<origin>/api/sso/session?ticket=<ticket>&next=<next>", both values percent-encoded.
// origin defaults to the build's panel origin.
std::string session_url(std::string_view ticket, std::string_view next);
std::string session_url(std::string_view origin, std::string_view ticket, std::string_view next);

// Keeps A-Z a-z 0-9 - . _ ~ and writes every other byte as %XX (upper-case hex).
std::string percent_encode(std::string_view text);

// The path, query and fragment of an address, reduced to a text that starts with exactly one
// "/" so that it can only name a page on the panel's own site.
std::string safe_next_path(std::string_view address);

}  // namespace kavet::signin
