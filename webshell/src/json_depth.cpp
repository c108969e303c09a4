#include "json_depth.hpp"

#include <cstring>
#include <utility>
#include <vector>

namespace webshell::detail {

bool json_text_within_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    switch (text[i]) {
      case '"': {
        // Skip the string: its end is the first quote after an even run of backslashes (the
        // search for quotes is memchr's, as long base64 strings are the common bodies).
        const std::size_t start = i + 1;
        for (;;) {
          const void* q = std::memchr(text.data() + i + 1, '"', n - i - 1);
          if (!q) return true;  // unterminated: the parser's to refuse
          i = std::size_t(static_cast<const char*>(q) - text.data());
          std::size_t slashes = 0;
          while (i - slashes > start && text[i - slashes - 1] == '\\') ++slashes;
          if (slashes % 2 == 0) break;
        }
        break;
      }
      case '[':
      case '{':
        if (++depth > limit) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

bool json_value_within_depth(const nlohmann::json& value, std::size_t limit) {
  if (!value.is_structured()) return true;
  if (limit == 0) return false;
  using It = nlohmann::json::const_iterator;
  std::vector<std::pair<It, It>> open;  // one entry per container being walked
  open.emplace_back(value.cbegin(), value.cend());
  while (!open.empty()) {
    auto& [it, end] = open.back();
    if (it == end) {
      open.pop_back();
      continue;
    }
    const nlohmann::json& child = *it;
    ++it;
    if (!child.is_structured()) continue;
    if (open.size() == limit) return false;
    open.emplace_back(child.cbegin(), child.cend());
  }
  return true;
}

}  // namespace webshell::detail
