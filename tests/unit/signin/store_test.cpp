// The three sign-in operations, their jobs and diagnostic lines, against the HTTPS fixture
// and a real Secret Service.
#include <gtest/gtest.h>

#include <chrono>

#include "net/log.hpp"
#include "net/record.hpp"
#include "net/signin_dir.hpp"
#include "net/store.hpp"
#include "net/vault.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using signin_test::read_file;
using signin_test::write_file;
namespace fs = std::filesystem;

// Exactly 16 bytes, the shortest ticket accepted from the server: dropping the first character
// gives the 15-byte ticket that a later case expects to be a bad reply.
const std::string kTicket16 = "tk_0123456789abc";
const std::string kRefresh = "refresh-token-0123456789";

// The server, the directory and the paths are new for each test, because gtest builds a new
// fixture object every time. The vault lies outside the object and nothing here clears it, so a
// test that expects no record needs the vault to start without one.
class StoreTest : public ::testing::Test {
 protected:
  // The path is only named, not created. A missing directory is later the proof that an operation
  // stopped before it took the lock.
  void SetUp() override { dir_ = tmp_.path() / "signin"; }

  // Each call builds a new store over the same directory and server. What carries over between two
  // operations is therefore what they left on disk, in the vault and at the server.
  SigninStore store() { return make_signin_store(dir_, {server_.origin(), server_.ca_file()}); }
  // The CA file is still the right one, so the only thing wrong with this store is that nobody
  // listens on its port.
  SigninStore store_offline() {
    return make_signin_store(dir_, {"https://127.0.0.1:" + std::to_string(signin_test::closed_port()),
                                    server_.ca_file()});
  }

  // Covers both steps of a mint: the access token buys a ticket, and the ticket buys a session.
  // The record is then made from the session's user id and refresh token.
  void serve_good_session(const std::string& user = "user-1", const std::string& refresh = kRefresh) {
    server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
    server_.route_json("/api/sso/client-session", 200,
                       {{"user", {{"id", user}}}, {"token", "access-2"}, {"refreshToken", refresh}});
  }

  // Writes straight to the vault, with no lock and no sign-out stamp. A failed ASSERT in a helper
  // leaves only the helper, so the calling test would run on without the record.
  void put_record(const std::string& user = "old-user") {
    const auto r = shared_record_new(user, "old-refresh-0123456789");
    ASSERT_TRUE(r);
    ASSERT_TRUE(vault_write(vault_identity().service, vault_identity().user, shared_record_to_json(*r)));
  }

  // Keeps a vault that can't be read apart from one that is empty: both return nullopt, but the
  // first also marks the test as failed. It uses EXPECT because gtest's ASSERT can't be used in a
  // function that returns a value.
  std::optional<SharedRecord> record() {
    auto r = read_shared_record(vault_identity().service, vault_identity().user);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::nullopt;
  }

  // Holds a fresh lock, as another live app would.
  void hold_lock() {
    fs::create_directories(dir_);
    // The lock is held by the file being there with a recent modification time. The content
    // matters only to the test that checks it was not rewritten.
    write_file(dir_ / "device.lock", "1\n");
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r["path"]);
    return out;
  }

  signin_test::FixtureServer server_;
  signin_test::TempDir tmp_;
  fs::path dir_;
};

TEST_F(StoreTest, MintWritesTheRecord) {
  serve_good_session();
  const auto before = now_ms();
  ::testing::internal::CaptureStderr();
  auto result = signin_mint_job(store(), " acc ");
  // The capture is ended before any ASSERT can leave the test, since gtest allows only one stderr
  // capture at a time and an open one would break the next.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  // Comparing the whole output also shows that no token, ticket or user id gets into the log.
  EXPECT_EQ(log, "[kavet-signin] mint: shared record written\n");
  const auto r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user_id, "user-1");
  EXPECT_EQ(r->refresh_token, kRefresh);
  EXPECT_GE(r->updated_at, before);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));

  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 2u);
  // Two blanks after "Bearer": one is the separator, the other is the token's own leading blank.
  // The job sends the token as given and trims nothing.
  EXPECT_EQ(reqs[0]["headers"]["authorization"], "Bearer  acc");  // Node trims the trailing blank
  EXPECT_EQ(reqs[1]["path"], "/api/sso/client-session");
  EXPECT_EQ(reqs[1]["body"], json({{"ticket", kTicket16}}).dump());
}

TEST_F(StoreTest, AdoptWritesTheRecord) {
  serve_good_session("user-9");
  ::testing::internal::CaptureStderr();
  auto result = signin_adopt_job(store(), " " + kTicket16);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] adopt: shared record written\n");
  ASSERT_TRUE(result) << result.error();
  // Adopt already has a ticket, so it goes straight to the redeem step and never asks for one.
  EXPECT_EQ(paths(), std::vector<std::string>{"/api/sso/client-session"});
  EXPECT_EQ(server_.requests()[0]["body"], json({{"ticket", " " + kTicket16}}).dump()) << "sent as received";
  const auto r = record();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user_id, "user-9");
}

TEST_F(StoreTest, BlankTokenOrTicketTakesNoLockAndSendsNothing) {
  serve_good_session();
  ::testing::internal::CaptureStderr();
  // The blank token includes an em space (three bytes in UTF-8), so the blank check must know
  // Unicode white space and not just ASCII.
  auto mint = signin_mint_job(store(), " \t\xE2\x80\x83\n");
  auto adopt = signin_adopt_job(store(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kavet-signin] mint: bad-token\n[kavet-signin] adopt: bad-ticket\n");
  ASSERT_FALSE(mint);
  EXPECT_EQ(mint.error(), "bad-token");
  ASSERT_FALSE(adopt);
  EXPECT_EQ(adopt.error(), "bad-ticket");
  // Taking the lock would have created the directory, so its absence shows that the check comes
  // first.
  EXPECT_FALSE(fs::exists(dir_)) << "no lock was taken";
  EXPECT_TRUE(paths().empty());
}

// The code depends on the stage that fails. For the ticket request, 401 and 403 are "refused", 302
// and 500 are "unavailable", and a 200 with an unusable body is "bad-reply". A session that
// redeems well but can't form a valid record is "no-vault".
TEST_F(StoreTest, ServerFailuresMapToCodesAndLeaveTheVault) {
  struct Case {
    const char* name;
    int ticket_status;
    std::string ticket_body;
    json session;  // the redeem reply (200)
    std::string code;
  };
  const json good_session = {{"user", {{"id", "user-1"}}}, {"token", "a"}, {"refreshToken", kRefresh}};
  // This refresh token is 15 bytes, one short of the record's minimum, while the rest of the reply
  // is fine.
  const json short_refresh = {{"user", {{"id", "user-1"}}}, {"token", "a"}, {"refreshToken", "fifteen-chars-x"}};
  const json bad_user = {{"user", {{"id", "a.b"}}}, {"token", "a"}, {"refreshToken", kRefresh}};
  const Case cases[] = {
      {"403 to the ticket", 403, "", good_session, "refused"},
      {"401 to the ticket", 401, "", good_session, "refused"},
      {"500 to the ticket", 500, "", good_session, "unavailable"},
      {"302 to the ticket", 302, "", good_session, "unavailable"},
      {"HTML ticket reply", 200, "<html></html>", good_session, "bad-reply"},
      {"15-byte ticket", 200, json{{"ticket", kTicket16.substr(1)}}.dump(), good_session, "bad-reply"},
      {"session refresh token breaks the record rules", 200, json{{"ticket", kTicket16}}.dump(), short_refresh,
       "no-vault"},
      {"session user id breaks the record rules", 200, json{{"ticket", kTicket16}}.dump(), bad_user, "no-vault"},
  };
  // Written once, before the loop: each failed mint must leave it in place, so every round finds
  // the same old user again.
  put_record();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/api/sso/ticket", c.ticket_status, c.ticket_body);
    server_.route_json("/api/sso/client-session", 200, c.session);
    ::testing::internal::CaptureStderr();
    auto result = signin_mint_job(store(), "acc");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] mint: " + c.code + "\n");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.code);
    const auto r = record();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->user_id, "old-user");
    EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  }
  // A refused redeem during adopt is "refused" as well.
  server_.route("/api/sso/client-session", 403, "");
  EXPECT_EQ(signin_adopt_job(store(), kTicket16).error(), "refused");
}

TEST_F(StoreTest, MintWithTheServerDownIsUnavailable) {
  // No connection at all ends in the same code as a 500 from the server.
  auto result = signin_mint_job(store_offline(), "acc");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "unavailable");
}

TEST_F(StoreTest, HeldLockIsBusy) {
  serve_good_session();
  put_record();
  hold_lock();
  // The steady clock is used because a change of the system time during the wait would spoil the
  // measurement.
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  auto mint = signin_mint_job(store(), "acc");
  auto forget = signin_forget_job(store());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] mint: busy\n[kavet-signin] forget: busy\n");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(mint);
  EXPECT_EQ(mint.error(), "busy");
  ASSERT_FALSE(forget);
  EXPECT_EQ(forget.error(), "busy");
  // The two waits come to 6 s; the bound leaves 0.2 s for timer slack. A result far below it would
  // mean that one operation gave up without waiting.
  EXPECT_GE(took, 5.8);  // two waits of 3 s
  // The lock comes before the network: a busy mint must not use up a ticket that it can't store.
  EXPECT_TRUE(paths().empty());
  EXPECT_TRUE(record());
  // Zero is what the reader gives when there is no stamp, so the busy forget has not recorded a
  // sign-out.
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_EQ(read_file(dir_ / "device.lock"), "1\n") << "someone else's lock is left alone";
}

TEST_F(StoreTest, ForgetWithARecord) {
  server_.route("/api/auth/logout", 204, "");
  put_record();
  const auto before = now_ms();
  ::testing::internal::CaptureStderr();
  auto result = signin_forget_job(store());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] forget: record removed\n");
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(*result);
  EXPECT_FALSE(record());
  EXPECT_GE(read_signed_out_at(dir_), before);
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/auth/logout");
  // The token in the logout comes from the vault record, since forget is given none. It must
  // therefore be read before the record is removed.
  EXPECT_EQ(reqs[0]["body"], R"({"everywhere":true,"refreshToken":"old-refresh-0123456789"})");
}

TEST_F(StoreTest, ForgetWithoutARecordStillStamps) {
  ::testing::internal::CaptureStderr();
  auto result = signin_forget_job(store());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[kavet-signin] forget: no record\n");
  ASSERT_TRUE(result) << result.error();
  // False inside a successful result means there was nothing to remove; it is not a failure.
  EXPECT_FALSE(*result);
  EXPECT_TRUE(paths().empty()) << "no logout without a record";
  const auto first = read_signed_out_at(dir_);
  EXPECT_GT(first, 0);
  ASSERT_TRUE(signin_forget_job(store()));
  // Strictly later, even if both calls fall in the same millisecond: the new stamp is at least the
  // old one plus one.
  EXPECT_GT(read_signed_out_at(dir_), first);
}

// The logout is only attempted. Whether the server can't be reached or answers 401, the local
// record goes and forget reports success.
TEST_F(StoreTest, ForgetWithTheServerDownOrRefusing) {
  put_record();
  auto down = store_offline();
  auto result = forget_everywhere(down);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_FALSE(record());

  put_record();
  server_.route("/api/auth/logout", 401, "");
  auto refusing = store();
  result = forget_everywhere(refusing);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_FALSE(record());
}

TEST_F(StoreTest, StampRuleWithAFutureOrDamagedStamp) {
  fs::create_directories(dir_);
  // One hour ahead of the clock, as after the system time was set back. The stamp must still grow,
  // so the next one is this value plus one and not the smaller current time.
  const std::int64_t future = now_ms() + 3'600'000;
  write_file(dir_ / "signed-out-at", std::to_string(future) + "\n");
  auto s = store();
  ASSERT_TRUE(forget_everywhere(s));
  EXPECT_EQ(read_file(dir_ / "signed-out-at"), std::to_string(future + 1) + "\n");

  // Digits followed by letters are not read as 12. The damaged stamp is ignored and the current
  // time is written.
  write_file(dir_ / "signed-out-at", "12abc\n");
  const auto before = now_ms();
  ASSERT_TRUE(forget_everywhere(s));
  const auto stamp = read_signed_out_at(dir_);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, now_ms());
}

// The stamp is secondary to the removal: failing to write it changes neither the result nor the
// fate of the record.
TEST_F(StoreTest, ForgetWhenTheStampCannotBeWrittenStillSucceeds) {
  put_record();
  fs::create_directories(dir_ / "signed-out-at");  // a directory where the file should be
  auto s = store();
  auto result = forget_everywhere(s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_FALSE(record());
}

}  // namespace
}  // namespace kavet::signin

namespace kavet::signin {
namespace {

// A keyring that cannot be looked into is a vault error for every operation: forget sends no
// logout, removes nothing and stamps nothing; mint and adopt store nothing.
TEST_F(StoreTest, LockedKeyringIsNoVault) {
  serve_good_session();
  server_.route("/api/auth/logout", 204, "");
  put_record();
  // Locked only after the record is in place, because a write to a locked keyring fails, as the
  // mint below shows.
  signin_test::lock_keyring();
  ::testing::internal::CaptureStderr();
  auto forget = signin_forget_job(store());
  auto mint = signin_mint_job(store(), "acc");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[kavet-signin] forget: no-vault\n[kavet-signin] mint: no-vault\n");
  ASSERT_FALSE(forget);
  EXPECT_EQ(forget.error(), "no-vault");
  ASSERT_FALSE(mint);
  EXPECT_EQ(mint.error(), "no-vault");
  // Both paths come from the mint, which meets the vault only after the ticket is redeemed. Forget
  // reads the vault first and so sends nothing.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/sso/ticket", "/api/sso/client-session"}))
      << "no logout for a record that could not be read";
  EXPECT_EQ(read_signed_out_at(dir_), 0);
  EXPECT_TRUE(signin_test::keyring_has_locked_entry());
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

// A Secret Service that does not answer while the lock is held: the operation gives up well
// inside the lock's 20 s staleness, so no other app takes the lock from a live holder.
TEST_F(StoreTest, KeyringThatDoesNotAnswerUnderTheLockIsNoVaultInTime) {
  server_.route("/api/auth/logout", 204, "");
  put_record();
  // Declared after the record is written, which needs a keyring that answers. Its destructor wakes
  // the keyring again even when an ASSERT leaves the test early.
  signin_test::PausedKeyring paused;
  const auto start = std::chrono::steady_clock::now();
  auto s = store();
  auto result = forget_everywhere(s);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SigninError::no_vault());
  // One vault call may run to its limit, with 1.5 s to spare for the rest. An operation that went
  // on to further vault calls, each waiting out the limit, would overrun this.
  EXPECT_LT(took, kVaultCallLimit.count() / 1000.0 + 1.5);
  EXPECT_TRUE(paths().empty());
  EXPECT_FALSE(fs::exists(dir_ / "device.lock"));
}

}  // namespace
}  // namespace kavet::signin
