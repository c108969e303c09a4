/*
 * Builds the scripts for panel windows by writing global assignments in front of the shared page
 * scripts. The assignments come first so the page scripts find the values already set when they
 * run. Each value passes through quoted, which keeps it inside its string literal.
 */
#include "main/page_script.hpp"

#include "main/utf8.hpp"
#include "scripts/page_scripts.hpp"
#include "uniprops/uniprops.hpp"

namespace kavet {

namespace {

bool needs_code_point_escape(UChar32 c) {
  // Tested before the category, since combining marks such as U+0301 would otherwise fall to the
  // default case and attach visibly to the character before them.
  if (uni::is_grapheme_extend(c)) return true;
  using G = uni::GeneralCategory;
  switch (uni::general_category(c)) {
    case G::Cc:
    case G::Cf:
    case G::Cs:
    case G::Co:
    case G::Cn:
    case G::Zl:
    case G::Zp:
      return true;
    case G::Zs:
      // The plain space stays readable; other space separators such as U+00A0 are escaped.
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
  const char* const end = value.data() + value.size();
  // The returns inside leave only this callback, so the walk goes on with the next character.
  for_each_code_point(value, [&](UChar32 c, std::string_view bytes) {
    switch (c) {
      case '\t': out += "\\t"; return;
      case '\r': out += "\\r"; return;
      case '\n': out += "\\n"; return;
      case '\\': out += "\\\\"; return;
      case '"': out += "\\\""; return;
      case 0: {
        // "\0" before a digit would read as a legacy octal escape (a syntax error in strict
        // code), so that NUL takes the code-point form.
        const char* next = bytes.data() + bytes.size();
        out += next != end && *next >= '0' && *next <= '9' ? "\\u{0}" : "\\0";
        return;
      }
      default:
        break;
    }
    // Invalid input arrives as a negative value and is handled before the Unicode property lookup.
    if (c < 0) {
      append_code_point_escape(out, 0xFFFD);
    } else if (needs_code_point_escape(c)) {
      append_code_point_escape(out, c);
    } else {
      out += bytes;
    }
  });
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
