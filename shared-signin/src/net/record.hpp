// The shared sign-in record: one small JSON text kept in the credential vault and shared by
// every desktop app of the platform for one user. It holds the user id and the long-lived
// refresh token only, never an access token.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kavet::signin {

struct SharedRecord {
  std::uint8_t v = 1;
  std::string user_id;
  std::string refresh_token;
  std::int64_t updated_at = 0;

  bool operator==(const SharedRecord&) const = default;
};

// Wall-clock milliseconds since 1970-01-01 UTC; 0 when the clock reads a time before 1970.
std::int64_t now_ms();
// The same conversion for a given wall-clock reading.
std::int64_t ms_since_epoch(const struct timespec& wall);

// 1 to 64 bytes of [A-Za-z0-9_-].
bool is_valid_user_id(std::string_view user_id);
// Every byte an ASCII letter, a digit or one of + - . / = _ ~ (true for the empty text).
bool is_token_charset(std::string_view text);
// 16 to 4,096 bytes in the token character set.
bool is_valid_refresh_token(std::string_view token);

// A new record (version 1, stamped now) when both texts pass the record's rules.
std::optional<SharedRecord> shared_record_new(std::string_view user_id, std::string_view refresh_token);

// The compact text form: {"v":1,"user_id":...,"refresh_token":...,"updated_at":...}.
// Gives the empty text should serialisation fail.
std::string shared_record_to_json(const SharedRecord& record);

// The strict reader of the stored text. Accepts the object form (keys in any order, unknown
// keys skipped, updated_at optional) and the array form ([v, user_id, refresh_token] with an
// optional fourth updated_at); refuses duplicate keys, out-of-range integers, trailing text,
// and records that break the rules above. Never logs.
std::optional<SharedRecord> parse_shared_record(std::string_view text);

struct VaultIdentity {
  std::string service;
  std::string user;
};

// The vault entry every app of the platform shares: service "io.kavet.desktop.signin",
// user "shared".
VaultIdentity vault_identity();

}  // namespace kavet::signin
