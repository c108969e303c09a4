// The credential vault entry that holds the shared record. The entry itself is one file per
// system (vault_secret.cpp: the Secret Service through libsecret, schema
// "io.kavet.desktop.signin" with the string attributes "service" and "user", in the default
// collection); reading the record from it is shared (vault.cpp). Error texts are the store's
// own messages, unchanged.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/record.hpp"

namespace kavet::signin {

// Every call takes an optional limit: past it the call gives up with an error (and a call the
// store could not finish is never "no entry"). Without one, the store's own time-outs hold.
// Calls made while the device lock is held pass kVaultCallLimit, well inside the lock's 20 s
// staleness, so a slow store or a prompt nobody answers never lets another app take the lock
// from a live holder.
inline constexpr std::chrono::milliseconds kVaultCallLimit{2'000};
using VaultLimit = std::optional<std::chrono::milliseconds>;

// --- per system -----------------------------------------------------------------------------

// The entry's secret bytes as stored: nullopt only when the store answered that there is no
// entry; anything that kept it from looking is an error.
std::expected<std::optional<std::string>, std::string> vault_read_secret(std::string_view service,
                                                                         std::string_view user,
                                                                         VaultLimit limit = std::nullopt);

// Creates or replaces the entry with the given text as its secret.
std::expected<void, std::string> vault_write(std::string_view service, std::string_view user,
                                             std::string_view text, VaultLimit limit = std::nullopt);

// Removes the entry; no entry counts as success, an entry that could not be removed (a locked
// keyring) does not.
std::expected<void, std::string> vault_delete(std::string_view service, std::string_view user,
                                              VaultLimit limit = std::nullopt);

// --- shared ---------------------------------------------------------------------------------

// The entry's secret as text: nullopt when there is no entry; a secret that is not UTF-8 is
// an error.
std::expected<std::optional<std::string>, std::string> vault_read_text(std::string_view service,
                                                                       std::string_view user,
                                                                       VaultLimit limit = std::nullopt);

// Some(record), None (no entry, or a text that does not read as a valid record), or the
// store's error text.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(std::string_view service,
                                                                           std::string_view user,
                                                                           VaultLimit limit = std::nullopt);

}  // namespace kavet::signin
