#include "main/page_script.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "scripts/page_scripts.hpp"

namespace kavet {

namespace {

bool needs_code_point_escape(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:          // Cc
    case U_FORMAT_CHAR:           // Cf
    case U_SURROGATE:             // Cs
    case U_PRIVATE_USE_CHAR:      // Co
    case U_UNASSIGNED:            // Cn
    case U_LINE_SEPARATOR:        // Zl
    case U_PARAGRAPH_SEPARATOR:   // Zp
      return true;
    case U_SPACE_SEPARATOR:       // Zs
      return c != 0x20;
    default:
      return false;
  }
}

void append_code_point_escape(std::string& out, UChar32 c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char digits[8];
  int n = 0;
  auto v = std::uint32_t(c);
  do {
    digits[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  out += "\\u{";
  while (n > 0) out += digits[--n];
  out += '}';
}

}  // namespace

std::string quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '"';
  const auto* s = reinterpret_cast<const std::uint8_t*>(value.data());
  const auto length = std::int32_t(value.size());
  std::int32_t i = 0;
  while (i < length) {
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      append_code_point_escape(out, 0xFFFD);
      continue;
    }
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      case 0:
        // "\0" before a digit would read as a legacy octal escape (a syntax error in strict
        // code), so that NUL takes the code-point form.
        if (i < length && s[i] >= '0' && s[i] <= '9') {
          out += "\\u{0}";
        } else {
          out += "\\0";
        }
        continue;
      default:
        break;
    }
    if (needs_code_point_escape(c)) {
      append_code_point_escape(out, c);
    } else {
      out.append(value.data() + at, std::size_t(i - at));
    }
  }
  out += '"';
  return out;
}

std::string main_window_script(std::string_view panel_address, std::string_view boot_lang) {
  std::string_view scripts = page_scripts();
  std::string out;
  out.reserve(scripts.size() + panel_address.size() + boot_lang.size() + 64);
  out += "window.__KV_PANEL_URL=";
  out += quoted(panel_address);
  out += ";\n";
  out += "window.__KV_BOOT_LANG=";
  out += quoted(boot_lang);
  out += ";\n";
  out += scripts;
  return out;
}

std::string panel_window_script(std::string_view panel_address) {
  std::string_view scripts = page_scripts();
  std::string out;
  out.reserve(scripts.size() + panel_address.size() + 32);
  out += "window.__KV_PANEL_URL=";
  out += quoted(panel_address);
  out += ";\n";
  out += scripts;
  return out;
}

}  // namespace kavet
