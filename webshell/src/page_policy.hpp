// Which addresses a window may show and where downloads may come from: the rules themselves,
// kept apart from WebKit so that they can be read and tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webshell/app.hpp"

namespace webshell::detail {

// The scheme of an absolute address, in lower case; empty when it has none.
std::string scheme_of(std::string_view address);

// The embedded assets (kv-app://localhost) and whatever `own` admits; a blob: address counts as
// the page that made it.
bool is_own_page(std::string_view address, const OwnPages& own);

enum class Verdict { Load, OpenExternally, Refuse };

// A link click or form submission of one of our pages, aimed at the top-level document.
Verdict judge_link(std::string_view target, const OwnPages& own);

// A request to open a new window: the program opens none of the page's own.
Verdict judge_new_window(std::string_view target);

// Any other navigation (scripts, redirects, frames, drops): only what can never be right is
// refused; a scheme the webview cannot load would only end on an error page.
Verdict judge_other(std::string_view target);

// What is known of the document that started a download.
struct DownloadSource {
  std::string address;                   // what is downloaded
  std::optional<std::string> referrer;   // the request's Referer: the starting document or its origin
  std::string fetch_dest;                // Sec-Fetch-Dest: "document" when the top frame navigated
  std::string top_document;              // the web view's current address
};

// A download is accepted only when it provably comes from one of our pages. A data: address
// names no document at all, so it never does.
bool download_allowed(const DownloadSource& source, const OwnPages& own);

}  // namespace webshell::detail
