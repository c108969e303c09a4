// The boot language left by the installer in the user's registry ("Installer Language").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavet {

// Queries `reg` once per candidate maker name (the vendor when set, then the identifier's
// second dot-separated segment) and gives "fa", "en", "ar", or "" when there is no language.
std::string read_boot_language(const std::optional<std::string>& vendor, std::string_view identifier,
                               const std::optional<std::string>& product);

// The maker names to try, in order.
std::vector<std::string> boot_language_candidates(const std::optional<std::string>& vendor,
                                                  std::string_view identifier);

// The registry key of one candidate: HKCU\Software\<candidate>\<product>.
std::string installer_language_key(std::string_view candidate, std::string_view product);

// The number in the last Unicode-whitespace-separated token of `reg`'s output (decoded as UTF-8
// with replacement), or none when there is no token or it is not a strict u32 decimal.
std::optional<std::uint32_t> installer_language_value(std::string_view reg_output);

// A u32 in decimal: an optional "+", then one or more ASCII digits and nothing else.
std::optional<std::uint32_t> parse_u32_strict(std::string_view text);

// The language of a Windows language identifier's primary part: "fa", "en", "ar" or "" (none).
std::string language_for_identifier(std::uint32_t id);

}  // namespace kavet
