// The vault logic every system shares; the entry itself is the platform file's.
#include "net/vault.hpp"

#include "net/text.hpp"

namespace kavet::signin {

std::expected<std::optional<std::string>, std::string> vault_read_text(std::string_view service,
                                                                       std::string_view user, VaultLimit limit) {
  auto secret = vault_read_secret(service, user, limit);
  if (!secret || !secret->has_value()) return secret;
  if (!is_valid_utf8(**secret)) return std::unexpected(std::string("the stored secret is not valid UTF-8 text"));
  return secret;
}

std::expected<std::optional<SharedRecord>, std::string> read_shared_record(std::string_view service,
                                                                           std::string_view user, VaultLimit limit) {
  auto text = vault_read_text(service, user, limit);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!text->has_value()) return std::optional<SharedRecord>{};
  return parse_shared_record(**text);
}

}  // namespace kavet::signin
