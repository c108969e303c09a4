// The vault entry in a real Secret Service (each test process has a private keyring).
#include <gtest/gtest.h>

#include <chrono>

#include "net/record.hpp"
#include "net/vault.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

const std::string kToken16 = "abcdefghij012345";

TEST(Vault, WriteReadReplaceDelete) {
  const auto id = vault_identity();
  auto none = read_shared_record(id.service, id.user);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());
  EXPECT_TRUE(vault_delete(id.service, id.user));  // nothing there: still a success

  const auto record = shared_record_new("user-1", kToken16);
  ASSERT_TRUE(record);
  ASSERT_TRUE(vault_write(id.service, id.user, shared_record_to_json(*record)));
  auto read = read_shared_record(id.service, id.user);
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, *record);

  const auto newer = shared_record_new("user-2", kToken16 + "x");
  ASSERT_TRUE(vault_write(id.service, id.user, shared_record_to_json(*newer)));
  read = read_shared_record(id.service, id.user);
  ASSERT_TRUE(read && read->has_value());
  EXPECT_EQ((*read)->user_id, "user-2");

  // Entries are told apart by service and user.
  auto other = read_shared_record("io.kavet.desktop.other", id.user);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());

  ASSERT_TRUE(vault_delete(id.service, id.user));
  read = read_shared_record(id.service, id.user);
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->has_value());
}

TEST(Vault, DamagedTextReadsAsNoRecordAndStays) {
  const auto id = vault_identity();
  for (const std::string text : {"", "null", "{\"v\":2}", "not json at all", "[1,\"u\",\"abcdefghij012345\"] x"}) {
    ASSERT_TRUE(vault_write(id.service, id.user, text));
    auto read = read_shared_record(id.service, id.user);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->has_value()) << text;
    auto raw = vault_read_text(id.service, id.user);
    ASSERT_TRUE(raw && raw->has_value());
    EXPECT_EQ(**raw, text) << "reading never removes the entry";
  }
}

// A locked collection (its unlock prompt cannot be shown here, as when the user dismisses
// it) hides the entry: every call is an error, never "no entry", and nothing is changed.
TEST(Vault, LockedKeyringIsAnErrorNeverNoEntry) {
  const auto id = vault_identity();
  const auto record = shared_record_new("user-1", kToken16);
  ASSERT_TRUE(vault_write(id.service, id.user, shared_record_to_json(*record)));
  signin_test::lock_keyring();

  auto read = read_shared_record(id.service, id.user);
  EXPECT_FALSE(read) << "a locked entry read as " << (read && *read ? "a record" : "no entry");
  auto raw = vault_read_text(id.service, id.user, kVaultCallLimit);
  EXPECT_FALSE(raw);
  EXPECT_FALSE(vault_delete(id.service, id.user, kVaultCallLimit)) << "the entry cannot be removed";
  EXPECT_FALSE(vault_write(id.service, id.user, "{}", kVaultCallLimit));
  EXPECT_TRUE(signin_test::keyring_has_locked_entry()) << "the entry is still there";
  // The absence of an entry is still told: the service answers the search, nothing matches.
  auto other = read_shared_record("io.kavet.desktop.other", id.user);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->has_value());
}

// A Secret Service that does not answer: a call with a limit gives up with an error about
// when the limit runs out, instead of D-Bus's 25 s.
TEST(Vault, CallThatRunsOutOfTimeIsAnError) {
  using namespace std::chrono_literals;
  const auto id = vault_identity();
  ASSERT_TRUE(vault_write(id.service, id.user, shared_record_to_json(*shared_record_new("user-1", kToken16))));
  {
    signin_test::PausedKeyring paused;
    for (const char* op : {"read", "write", "delete"}) {
      SCOPED_TRACE(op);
      const auto start = std::chrono::steady_clock::now();
      bool ok = true;
      if (std::string(op) == "read") ok = read_shared_record(id.service, id.user, 500ms).has_value();
      if (std::string(op) == "write") ok = vault_write(id.service, id.user, "{}", 500ms).has_value();
      if (std::string(op) == "delete") ok = vault_delete(id.service, id.user, 500ms).has_value();
      const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_FALSE(ok);
      EXPECT_GE(took, 0.4);
      EXPECT_LT(took, 2.0);
    }
  }
  // Once it answers again, so do the calls. (A request it had already received when the
  // caller gave up may still be carried out then: giving up is reported, not undone.)
  auto read = read_shared_record(id.service, id.user, kVaultCallLimit);
  EXPECT_TRUE(read) << read.error();
}

}  // namespace
}  // namespace kavet::signin
