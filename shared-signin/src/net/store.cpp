/*
 * Mints the shared record from an access token, adopts it from a ticket, or forgets it. Each
 * operation holds the device lock while it talks to the server and changes the vault, so that
 * cooperating processes do not interleave their changes. Minting and adopting both end in
 * redeem_ticket and store_session, so the vault is written after the server calls have succeeded.
 * The job functions wrap these operations, log the outcome and flatten errors to text.
 */
#include "net/store.hpp"

#include <cstdlib>

#include "net/log.hpp"
#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "net/text.hpp"
#include "net/vault.hpp"

namespace kavet::signin {

SigninError signin_error_from(NetError error) {
  switch (error) {
    case NetError::refused: return SigninError::refused();
    case NetError::bad_reply: return SigninError::code("bad-reply");
    case NetError::unavailable: break;
  }
  // Reached for unavailable and for a value that has no case above.
  return SigninError::code("unavailable");
}

SigninStore make_signin_store(std::filesystem::path directory, ClientOptions client_options) {
  VaultIdentity identity = vault_identity();
  SigninHttpClient client = signin_http_client(std::move(client_options));
  return SigninStore{std::move(identity.service), std::move(identity.user), std::move(directory), kLockTimeout,
                     std::move(client)};
}

bool shared_signin_enabled() {
  const char* value = std::getenv("KAVET_SHARED_SIGNIN");
  if (!value || !is_valid_utf8(value)) return true;
  // Sharing is on by default: just "0", with or without white space around it, turns it off. An
  // empty value, "false" or text that is not valid UTF-8 leaves it on.
  return trim_unicode_space(value) != "0";
}

namespace {

// Text that is not valid UTF-8 counts as not blank, so it passes this check and goes on to the
// client unchanged.
bool blank(std::string_view text) { return !is_valid_utf8(text) ? false : trim_unicode_space(text).empty(); }

// Turns a fresh session into the shared record and stores it; the session's access token is
// not kept.
std::expected<bool, SigninError> store_session(SigninStore& store, const ClientSession& session) {
  const auto record = shared_record_new(session.user_id, session.refresh_token);
  // A session whose user id or refresh token breaks the record's rules is reported like a failed
  // vault write, and nothing is written.
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!vault_write(store.vault_service, store.vault_user, shared_record_to_json(*record), kVaultCallLimit)) {
    return std::unexpected(SigninError::no_vault());
  }
  return true;
}

}  // namespace

std::expected<bool, SigninError> signin_mint(SigninStore& store, std::string_view access) {
  if (blank(access)) return std::unexpected(SigninError::code("bad-token"));
  // The lock object must live to the end of the function: its destructor releases the lock on
  // every return path. A time-out and an unusable directory are both reported as busy.
  auto lock = acquire_device_lock(store.directory, store.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());
  // The token goes out exactly as received, blanks and all.
  auto ticket = mint_ticket(store.client, access);
  if (!ticket) return std::unexpected(signin_error_from(ticket.error()));
  auto session = redeem_ticket(store.client, *ticket);
  if (!session) return std::unexpected(signin_error_from(session.error()));
  return store_session(store, *session);
}

std::expected<bool, SigninError> signin_adopt(SigninStore& store, std::string_view ticket) {
  if (blank(ticket)) return std::unexpected(SigninError::code("bad-ticket"));
  auto lock = acquire_device_lock(store.directory, store.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());
  // From here on the path is that of signin_mint, with the ticket supplied by the caller.
  auto session = redeem_ticket(store.client, ticket);
  if (!session) return std::unexpected(signin_error_from(session.error()));
  return store_session(store, *session);
}

std::expected<bool, SigninError> forget_everywhere(SigninStore& store) {
  auto lock = acquire_device_lock(store.directory, store.lock_timeout);
  if (!lock) return std::unexpected(SigninError::busy());
  auto record = read_shared_record(store.vault_service, store.vault_user, kVaultCallLimit);
  // A failed vault read ends here, before the server, the record or the stamp is touched. An empty
  // optional is no error: the delete and the stamp still happen, and the result is false.
  if (!record) return std::unexpected(SigninError::no_vault());
  const bool had_record = record->has_value();
  // Whatever the server says (or if it cannot be reached), the record goes.
  if (had_record) logout(store.client, (*record)->refresh_token);
  // The delete comes before the stamp, so a failed delete returns without recording a sign-out.
  if (!vault_delete(store.vault_service, store.vault_user, kVaultCallLimit)) {
    return std::unexpected(SigninError::no_vault());
  }
  (void)write_signed_out_stamp(store.directory);
  // Released after the stamp, whose next value is derived from the one on disk; the destructor
  // then finds nothing held.
  lock->release();
  return had_record;
}

// Takes the store and the token by value, so the job does not depend on the caller's copies
// staying alive.
std::expected<bool, std::string> signin_mint_job(SigninStore store, std::string access) {
  auto result = signin_mint(store, access);
  if (result) {
    signin_log("mint: shared record written");
    return true;
  }
  signin_log("mint: " + result.error().code_text());
  return std::unexpected(result.error().code_text());
}

std::expected<bool, std::string> signin_adopt_job(SigninStore store, std::string ticket) {
  auto result = signin_adopt(store, ticket);
  if (result) {
    signin_log("adopt: shared record written");
    return true;
  }
  signin_log("adopt: " + result.error().code_text());
  return std::unexpected(result.error().code_text());
}

std::expected<bool, std::string> signin_forget_job(SigninStore store) {
  auto result = forget_everywhere(store);
  if (!result) {
    signin_log("forget: " + result.error().code_text());
    return std::unexpected(result.error().code_text());
  }
  // Both outcomes are successes; the flag tells whether a record was there.
  signin_log(*result ? "forget: record removed" : "forget: no record");
  return *result;
}

// Builds the store from the directory with default client options and moves it into the job above;
// the type of the first argument picks the overload.
std::expected<bool, std::string> signin_mint_job(std::filesystem::path directory, std::string access) {
  return signin_mint_job(make_signin_store(std::move(directory)), std::move(access));
}

std::expected<bool, std::string> signin_adopt_job(std::filesystem::path directory, std::string ticket) {
  return signin_adopt_job(make_signin_store(std::move(directory)), std::move(ticket));
}

std::expected<bool, std::string> signin_forget_job(std::filesystem::path directory) {
  return signin_forget_job(make_signin_store(std::move(directory)));
}

}  // namespace kavet::signin
