// The initialisation scripts of panel windows: page globals in front of the page scripts.
#pragma once

#include <string>
#include <string_view>

namespace kavet {

// `value` as a double-quoted script string literal: \t \r \n \\ \" \0 for those characters,
// \u{hex} for Grapheme_Extend and unprintable characters, everything else as it is. Invalid
// UTF-8 is written as \u{fffd}.
std::string quoted(std::string_view value);

// window.__KV_PANEL_URL and window.__KV_BOOT_LANG, then the page scripts.
std::string main_window_script(std::string_view panel_address, std::string_view boot_lang);

// window.__KV_PANEL_URL, then the page scripts.
std::string panel_window_script(std::string_view panel_address);

}  // namespace kavet
