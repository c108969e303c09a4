// The vault entry in a real Secret Service (each test process has a private keyring).
#include <gtest/gtest.h>

#include "net/record.hpp"
#include "net/vault.hpp"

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

}  // namespace
}  // namespace kavet::signin
