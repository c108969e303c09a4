// The sign-in store and the three operations that change the shared sign-in: mint (access
// token -> new record), adopt (ticket -> new record) and forget everywhere (server logout,
// record removed, sign-out stamped for every other running app).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/client.hpp"

namespace kavet::signin {

// The failure of a sign-in operation.
class SigninError {
 public:
  enum class Kind { busy, refused, no_vault, code };

  static SigninError busy() { return SigninError(Kind::busy, "busy"); }
  static SigninError refused() { return SigninError(Kind::refused, "refused"); }
  static SigninError no_vault() { return SigninError(Kind::no_vault, "no-vault"); }
  // "unavailable", "bad-reply", "bad-token" or "bad-ticket".
  static SigninError code(std::string text) { return SigninError(Kind::code, std::move(text)); }

  Kind kind() const { return kind_; }
  // "busy", "refused", "no-vault", or the carried text.
  const std::string& code_text() const { return text_; }

  bool operator==(const SigninError&) const = default;

 private:
  SigninError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// Refused -> "refused", Unavailable -> "unavailable", BadReply -> "bad-reply".
SigninError signin_error_from(NetError error);

inline constexpr std::chrono::seconds kLockTimeout{3};

// The handle one operation works through; built for that operation and dropped with it.
struct SigninStore {
  std::string vault_service;
  std::string vault_user;
  std::filesystem::path directory;
  std::chrono::nanoseconds lock_timeout = kLockTimeout;
  SigninHttpClient client;
};

// Vault identity first, then a new client, then the directory, with the 3 s lock time-out.
SigninStore make_signin_store(std::filesystem::path directory, ClientOptions client_options = {});

// False only when KAVET_SHARED_SIGNIN, valid UTF-8 and trimmed of Unicode white space, is
// exactly "0". Read afresh on every call.
bool shared_signin_enabled();

// The operations on a given store, without their diagnostic line.
std::expected<bool, SigninError> signin_mint(SigninStore& store, std::string_view access);
std::expected<bool, SigninError> signin_adopt(SigninStore& store, std::string_view ticket);
// Gives whether a record existed.
std::expected<bool, SigninError> forget_everywhere(SigninStore& store);

// The blocking jobs: build the store, run the operation, log its line, and give true (for
// forget: whether a record existed) or the error's code text.
std::expected<bool, std::string> signin_mint_job(std::filesystem::path directory, std::string access);
std::expected<bool, std::string> signin_adopt_job(std::filesystem::path directory, std::string ticket);
std::expected<bool, std::string> signin_forget_job(std::filesystem::path directory);

// The same jobs on a store the caller built (the tests point its client at a fixture).
std::expected<bool, std::string> signin_mint_job(SigninStore store, std::string access);
std::expected<bool, std::string> signin_adopt_job(SigninStore store, std::string ticket);
std::expected<bool, std::string> signin_forget_job(SigninStore store);

}  // namespace kavet::signin
