/*
 * Turns the sign-in record kept in the vault into a one-time ticket at start-up, and falls back to
 * the panel address when a step fails. The device lock is taken first and held over the read, the
 * refresh, the rewrite and the ticket request, so another holder of that lock cannot change the
 * record halfway. A failure travels as a StartOutcome and ends up as one word in the log line.
 */
#include "signin/handoff.hpp"

#include <expected>

#include "net/client.hpp"
#include "net/log.hpp"
#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "net/store.hpp"
#include "net/vault.hpp"
#include "signin/watchers.hpp"
#include "url/session.hpp"

namespace kavet {

namespace {
// The words back to back, found by length and offset.
constexpr char kOutcomePack[] = "no-recordrefusedofflinebusyno-vault";
constexpr unsigned char kOutcomeLen[] = {9, 7, 7, 4, 8};
// Each offset is the sum of the lengths before it: 9, 9+7=16, 16+7=23, 23+4=27. Offline (2) thus
// reads 7 characters from 16, "offline".
constexpr unsigned char kOutcomeOff[] = {0, 9, 16, 23, 27};
}  // namespace

std::string_view start_outcome_word(StartOutcome outcome) {
  auto i = static_cast<int>(outcome);
  return std::string_view(kOutcomePack + kOutcomeOff[i], kOutcomeLen[i]);
}

std::string startup_handoff(const std::string& panel_address) {
  using namespace kavet::signin;
  if (!shared_signin_enabled()) {
    signin_log("start: off");
    return panel_address;
  }
  SigninStore store = make_signin_store(signin_dir());
  // Seeded on every road, so a sign-out stamped before this start never clears this app.
  LAST_SEEN.exchange(read_signed_out_at(store.directory));

  auto handoff = [&]() -> std::expected<std::string, StartOutcome> {
    auto lock = acquire_device_lock(store.directory, store.lock_timeout);
    if (!lock) return std::unexpected(StartOutcome::Busy);
    auto record = read_shared_record(store.vault_service, store.vault_user, kVaultCallLimit);
    if (!record) return std::unexpected(StartOutcome::NoVault);
    if (!*record) return std::unexpected(StartOutcome::NoRecord);

    auto refreshed = refresh_session(store.client, (*record)->refresh_token);
    if (!refreshed) {
      // Only a refusal removes the record; after another error it stays, so a later start can try
      // again.
      if (refreshed.error() == NetError::refused) {
        (void)vault_delete(store.vault_service, store.vault_user, kVaultCallLimit);
        return std::unexpected(StartOutcome::Refused);
      }
      return std::unexpected(StartOutcome::Offline);
    }
    auto renewed = shared_record_new((*record)->user_id, refreshed->refresh_token);
    if (!renewed) return std::unexpected(StartOutcome::NoVault);
    // Written before the ticket is requested, so a mint that fails offline still leaves the
    // refreshed token in the vault.
    if (!vault_write(store.vault_service, store.vault_user, shared_record_to_json(*renewed), kVaultCallLimit))
      return std::unexpected(StartOutcome::NoVault);

    auto ticket = mint_ticket(store.client, refreshed->token);
    if (!ticket) {
      if (ticket.error() == NetError::refused) {
        (void)vault_delete(store.vault_service, store.vault_user, kVaultCallLimit);
        return std::unexpected(StartOutcome::Refused);
      }
      return std::unexpected(StartOutcome::Offline);
    }
    return session_url(*ticket, safe_next_path(panel_address));
  };  // the lock is released here, before the log line

  auto result = handoff();
  if (result) {
    signin_log("start: shared session \u2192 ticket hand-off");
    return std::move(*result);
  }
  signin_log("start: own sign-in (" + std::string(start_outcome_word(result.error())) + ")");
  return panel_address;
}

}  // namespace kavet
