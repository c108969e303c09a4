// How deep JSON from pages may nest. Copying, dumping and comparing a JSON value recurse once
// per level of nesting, on the thread that holds it (the main thread for page calls), so a page
// could end the process with a value nested deep enough; such values are refused before
// anything parses, copies or walks them.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace webshell::detail {

// Far beyond any real payload, far below what the recursion can take.
inline constexpr std::size_t kMaxJsonDepth = 512;

// The error a call gets for a value nested deeper.
inline constexpr std::string_view kJsonTooDeep = "the JSON value is nested deeper than 512 levels";

// Whether arrays and objects in the JSON text nest at most `limit` deep ("[]" is 1 deep). One
// linear pass, no recursion; brackets inside strings do not count. Malformed text is not
// judged here: the parser refuses it.
bool json_text_within_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// The same for a parsed value, walked with an explicit stack of at most `limit` entries.
bool json_value_within_depth(const nlohmann::json& value, std::size_t limit = kMaxJsonDepth);

}  // namespace webshell::detail
