// Reading a command's keyed arguments from the page's payload. Every command, inline or task,
// reads its arguments through these so that a bad argument always yields the same error text:
// "invalid args `<key>` for command `<command>`: <reason>".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace kavet::args {

// The page's error text for a failed argument.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);

// A required string; missing, null or not a string fails.
std::expected<std::string, std::string> required_string(const webshell::Payload& payload,
                                                        std::string_view command, std::string_view key);

// The same, seen in place: valid while the payload lives; nothing is copied for a string the
// page wrote without escapes.
std::expected<std::string_view, std::string> required_string_view(const webshell::Payload& payload,
                                                                  std::string_view command, std::string_view key);

// Optional arguments: absent or null give nullopt.
std::expected<std::optional<std::string>, std::string> optional_string(const webshell::Payload& payload,
                                                                       std::string_view command,
                                                                       std::string_view key);
// Any JSON number, as double precision.
std::expected<std::optional<double>, std::string> optional_f64(const webshell::Payload& payload,
                                                               std::string_view command, std::string_view key);
// Any JSON number, converted to single precision (out of range saturates to infinity).
std::expected<std::optional<float>, std::string> optional_f32(const webshell::Payload& payload,
                                                              std::string_view command, std::string_view key);
// A non-negative integer that fits in 64 bits; negative or fractional numbers fail.
std::expected<std::optional<std::uint64_t>, std::string> optional_u64(const webshell::Payload& payload,
                                                                      std::string_view command,
                                                                      std::string_view key);

}  // namespace kavet::args
