// The files of a download: the user's download folder, a temporary file of our own while the
// bytes arrive, and the final name, which never replaces anything.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace webshell::detail {

using EnvLookup = std::function<const char*(const char*)>;

// XDG_DOWNLOAD_DIR when set, else ~/Downloads.
std::string download_folder(const EnvLookup& getenv);

// A file name from what the server or the page suggested: its last path component, with control
// characters dropped; "download" when nothing usable is left.
std::string safe_file_name(std::string_view suggested);

// "name.ext", "name (1).ext", "name (2).ext", ... (n = 0 is the name itself).
std::string numbered_name(std::string_view name, int n);

// Creates the folder (and its parents) when missing, then a new empty file in it for the
// download's bytes. Its path, or the system's text.
std::expected<std::string, std::string> reserve_temporary(const std::string& folder, const std::string& name);

// Moves the finished temporary file to the first free numbered name in the folder, never
// replacing a file; its final path, or the system's text (the temporary file is then removed).
std::expected<std::string, std::string> move_into_place(const std::string& temporary, const std::string& folder,
                                                        const std::string& name);

// Removes the temporary file of a failed or refused download; a file already gone is fine.
void discard_temporary(const std::string& temporary);

}  // namespace webshell::detail
