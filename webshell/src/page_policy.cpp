#include "page_policy.hpp"

#include <cctype>

namespace webshell::detail {

namespace {

constexpr std::string_view kLocalPages = "kv-app://localhost/";

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Schemes that only ever name something inside the webview or on this machine: never shown as a
// top-level page on a link, and meaningless to another program.
bool is_internal(std::string_view scheme) {
  return scheme == "file" || scheme == "data" || scheme == "javascript" || scheme == "blob" || scheme == "about" ||
         scheme == "kv-app" || scheme == "kv-ipc" || scheme == "view-source" || scheme == "ws" || scheme == "wss";
}

}  // namespace

std::string scheme_of(std::string_view address) {
  std::string scheme;
  for (char c : address) {
    if (c == ':') return scheme;
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = std::isalpha(u) || (!scheme.empty() && (std::isdigit(u) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
    scheme.push_back(static_cast<char>(std::tolower(u)));
  }
  return {};
}

bool is_own_page(std::string_view address, const OwnPages& own) {
  std::string scheme = scheme_of(address);
  if (scheme == "blob") return is_own_page(address.substr(5), own);
  if (scheme == "kv-app") {
    // The host is all that matters, in any letter case, with or without a path.
    std::string lower;
    for (char c : address.substr(0, kLocalPages.size())) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return lower == kLocalPages || lower == kLocalPages.substr(0, kLocalPages.size() - 1);
  }
  if (!is_web(scheme)) return false;
  return own && own(address);
}

Verdict judge_link(std::string_view target, const OwnPages& own) {
  if (is_own_page(target, own)) return Verdict::Load;
  std::string scheme = scheme_of(target);
  if (scheme.empty() || is_internal(scheme)) return Verdict::Refuse;
  return Verdict::OpenExternally;  // a foreign web page, or mailto:, tel:, ...
}

Verdict judge_new_window(std::string_view target) {
  std::string scheme = scheme_of(target);
  if (scheme.empty() || is_internal(scheme)) return Verdict::Refuse;
  return Verdict::OpenExternally;
}

Verdict judge_other(std::string_view target) {
  std::string scheme = scheme_of(target);
  if (scheme == "file") return Verdict::Refuse;
  if (scheme.empty() || is_web(scheme) || is_internal(scheme)) return Verdict::Load;
  return Verdict::Refuse;  // mailto: and the like: nothing to show here
}

bool download_allowed(const DownloadSource& source, const OwnPages& own) {
  std::string scheme = scheme_of(source.address);
  if (scheme == "blob" || scheme == "kv-app") return is_own_page(source.address, own);
  if (!is_web(scheme)) return false;
  if (source.referrer && !source.referrer->empty()) return is_own_page(*source.referrer, own);
  // No referrer: only the top document itself, on our pages, downloading one of our addresses.
  return source.fetch_dest == "document" && is_own_page(source.top_document, own) &&
         is_own_page(source.address, own);
}

}  // namespace webshell::detail
