// The page shown in place of a failed main-frame navigation: Persian, right to left, with one
// English line; it goes back to the panel address every ten seconds or on its button.
#pragma once

#include <string>
#include <string_view>

namespace kavet {

// The whole page, UTF-8. `status` is the web error number shown in the error line.
std::string offline_page_html(std::string_view title, int status, std::string_view panel_address);

// "&", "<", ">" and the double quote as entities, in that order; everything else unchanged.
std::string html_escape(std::string_view text);

// `text` as the inside of a double-quoted script string that evaluates back to exactly `text`
// and can end neither the string nor the surrounding script element.
std::string script_string_content(std::string_view text);

}  // namespace kavet
