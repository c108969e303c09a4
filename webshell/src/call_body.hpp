// Reading a call's JSON arguments in place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell::detail {

// One top-level member of an object body, as text inside the body.
struct BodyMember {
  std::string_view key;    // written without escapes
  std::string_view value;  // the value's JSON text
  bool plain = false;      // a string without escapes; `text` is then its content
  std::string_view text;
};

// The members of a body that is a JSON object, found in one scan that checks the whole text and
// builds no value; values are parsed later, and only those that are asked for. The scan accepts
// only what the full JSON parser accepts and reads the same way, nested at most `max_depth`
// deep; for anything else (malformed text too) it answers nullopt and leaves the body to the full
// parser. Left to it as well: top-level keys with escapes, numbers with an exponent or of more
// than 300 integer digits (they may overflow), a leading byte-order mark.
// `body` must be followed by a NUL byte (as a std::string's text is).
std::optional<std::vector<BodyMember>> scan_object_body(std::string_view body, std::size_t max_depth);

}  // namespace webshell::detail
