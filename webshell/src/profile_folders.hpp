// The webview profile's folders: private to the user, since the panel's session cookie and the
// site data live there.
#pragma once

#include <expected>
#include <string>

namespace webshell::detail {

// Creates the folder (its missing parents as usual) with mode 0700, and takes an existing one
// back to 0700, so nothing WebKit writes inside is reachable by other users.
std::expected<void, std::string> make_private_folder(const std::string& path);

}  // namespace webshell::detail
