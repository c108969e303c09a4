// Reading a call's JSON arguments.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webshell::detail {

// Flat objects of plain ASCII strings (an update chunk's {"data":"<base64>"} is megabytes) are
// read by one direct scan; anything else goes to the full JSON parser. Nullopt: not that shape.
std::optional<nlohmann::json> parse_flat_ascii_object(std::string_view s);

}  // namespace webshell::detail
