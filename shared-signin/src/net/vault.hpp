// The credential vault entry that holds the shared record. The entry itself is one file per
// system (vault_secret.cpp: the Secret Service through libsecret, schema
// "io.kavet.desktop.signin" with the string attributes "service" and "user", in the default
// collection); reading the record from it is shared (vault.cpp). Error texts are the store's
// own messages, unchanged.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/record.hpp"

namespace kavet::signin {

// --- per system -----------------------------------------------------------------------------

// The entry's secret bytes as stored: nullopt only when the store answered that there is no
// entry; anything that kept it from looking is an error.
std::expected<std::optional<std::string>, std::string> vault_read_secret(std::string_view service,
                                                                         std::string_view user);

// Creates or replaces the entry with the given text as its secret.
std::expected<void, std::string> vault_write(std::string_view service, std::string_view user,
                                             std::string_view text);

// Removes the entry; no entry counts as success.
std::expected<void, std::string> vault_delete(std::string_view service, std::string_view user);

// --- shared ---------------------------------------------------------------------------------

// The entry's secret as text: nullopt when there is no entry; a secret that is not UTF-8 is
// an error.
std::expected<std::optional<std::string>, std::string> vault_read_text(std::string_view service,
                                                                       std::string_view user);

// Some(record), None (no entry, or a text that does not read as a valid record), or the
// store's error text.
std::expected<std::optional<SharedRecord>, std::string> read_shared_record(std::string_view service,
                                                                           std::string_view user);

}  // namespace kavet::signin
