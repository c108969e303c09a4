#include "call_body.hpp"

#include <string>

namespace webshell::detail {

using Json = nlohmann::json;

std::optional<Json> parse_flat_ascii_object(std::string_view s) {
  size_t i = 0;
  auto skip_ws = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  };
  auto plain_string = [&]() -> std::optional<std::string_view> {
    if (i >= s.size() || s[i] != '"') return std::nullopt;
    size_t start = ++i;
    for (; i < s.size(); ++i) {
      auto c = static_cast<unsigned char>(s[i]);
      if (c == '"') return s.substr(start, i++ - start);
      if (c == '\\' || c < 0x20 || c >= 0x7f) return std::nullopt;
    }
    return std::nullopt;
  };
  skip_ws();
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  Json obj = Json::object();
  skip_ws();
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skip_ws();
      auto key = plain_string();
      if (!key) return std::nullopt;
      skip_ws();
      if (i >= s.size() || s[i] != ':') return std::nullopt;
      ++i;
      skip_ws();
      auto value = plain_string();
      if (!value) return std::nullopt;
      std::string k(*key);
      if (obj.contains(k)) return std::nullopt;  // duplicate keys: the full parser's rule applies
      obj[k] = std::string(*value);
      skip_ws();
      if (i < s.size() && s[i] == ',') { ++i; continue; }
      if (i < s.size() && s[i] == '}') { ++i; break; }
      return std::nullopt;
    }
  }
  skip_ws();
  if (i != s.size()) return std::nullopt;
  return obj;
}

}  // namespace webshell::detail
