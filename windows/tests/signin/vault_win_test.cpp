// The vault entry in the prefix's Credential Manager.
#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include "net/record.hpp"
#include "net/vault.hpp"

namespace kavet::signin {
namespace {

// Both constants must name the same entry: the vault calls take the service and the user "shared",
// while the raw calls need the finished target name, which is user, dot, service.
const std::string kService = "io.kavet.test.wincred";
const std::wstring kTarget = L"shared.io.kavet.test.wincred";

class WinVault : public ::testing::Test {
 protected:
  // Removes what an interrupted run may have left. Deleting a missing entry counts as success, so
  // this also passes on a fresh prefix.
  void SetUp() override { ASSERT_TRUE(vault_delete(kService, "shared")); }
  void TearDown() override { (void)vault_delete(kService, "shared"); }

  // The credential as the system holds it.
  static std::optional<std::pair<std::wstring, std::string>> raw_credential() {
    // Any CredReadW failure gives nullopt, not just a missing entry.
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(kTarget.c_str(), CRED_TYPE_GENERIC, 0, &cred)) return std::nullopt;
    // The blob is copied by its size, since UTF-16 text is full of zero bytes. Both copies must be
    // made before CredFree releases the credential.
    std::pair<std::wstring, std::string> out{cred->UserName ? cred->UserName : L"",
                                             std::string(reinterpret_cast<const char*>(cred->CredentialBlob),
                                                         cred->CredentialBlobSize)};
    CredFree(cred);
    return out;
  }

  // Goes around vault_write to store bytes that it would not produce. The casts only satisfy the
  // non-const fields of the structure.
  static void write_raw(const std::string& blob) {
    CREDENTIALW cred{};
    cred.Type = CRED_TYPE_GENERIC;
    cred.TargetName = const_cast<wchar_t*>(kTarget.c_str());
    cred.UserName = const_cast<wchar_t*>(L"shared");
    cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
    cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
    ASSERT_TRUE(CredWriteW(&cred, 0));
  }
};

TEST_F(WinVault, OneGenericCredentialWithTheTextInUtf16le) {
  // "é" is one UTF-16 unit, the emoji two.
  const std::string text = "{\"v\":1,\"x\":\"\xC3\xA9\xF0\x9F\x98\x80\"}";
  ASSERT_TRUE(vault_write(kService, "shared", text));
  const auto raw = raw_credential();
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->first, L"shared");
  // The lengths are explicit because the literals contain NULs: 12 units make 24 bytes, then é,
  // the emoji's pair D83D DE00, the quote and the brace make 10. The first literal is split before
  // the 1 because "\01" would be read as a single octal escape.
  const std::string expected_blob = std::string("{\0\"\0v\0\"\0:\0" "1\0,\0\"\0x\0\"\0:\0\"\0", 24) +
                                    std::string("\xE9\0\x3D\xD8\x00\xDE\"\0}\0", 10);
  EXPECT_EQ(raw->second, expected_blob);  // no terminator
  auto back = vault_read_text(kService, "shared");
  ASSERT_TRUE(back) << back.error();
  ASSERT_TRUE(back->has_value());
  EXPECT_EQ(**back, text);
}

TEST_F(WinVault, RecordRoundTripAndMissingEntry) {
  // A missing entry is a successful read that holds no record, so the outer result and the inner
  // optional are checked separately.
  auto none = read_shared_record(kService, "shared");
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(none->has_value());

  const auto record = shared_record_new("user-1", "refresh-0123456789");
  ASSERT_TRUE(record);
  ASSERT_TRUE(vault_write(kService, "shared", shared_record_to_json(*record)));
  auto read = read_shared_record(kService, "shared");
  ASSERT_TRUE(read) << read.error();
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, *record);

  EXPECT_TRUE(vault_delete(kService, "shared"));
  EXPECT_FALSE(raw_credential());
  EXPECT_TRUE(vault_delete(kService, "shared"));  // no entry: still success
}

TEST_F(WinVault, SecretOverTheLimitIsRefusedAndThePreviousEntryStays) {
  const auto record = shared_record_new("user-1", "refresh-0123456789");
  const std::string previous = shared_record_to_json(*record);
  ASSERT_TRUE(vault_write(kService, "shared", previous));

  struct Case {
    const char* name;
    std::string text;
    bool fits;
  };
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  // The limit counts UTF-16 bytes, not UTF-8 ones: 1,278 + 2 units are 2,560 bytes and fit, though
  // the UTF-8 text has 1,282 bytes; 1,279 + 2 units are 2,562 and do not.
  const Case cases[] = {
      {"1,280 units: 2,560 bytes", std::string(1280, 'a'), true},
      {"1,281 units", std::string(1281, 'a'), false},
      {"1,278 units and a pair", std::string(1278, 'a') + emoji, true},
      {"1,279 units and a pair", std::string(1279, 'a') + emoji, false},
      {"a long refresh token", R"({"v":1,"user_id":"u","refresh_token":")" + std::string(4096, 't') + "\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the known entry for each case, so that a refused write can be shown to have left it
    // untouched.
    ASSERT_TRUE(vault_write(kService, "shared", previous));
    auto written = vault_write(kService, "shared", c.text);
    EXPECT_EQ(static_cast<bool>(written), c.fits);
    auto now = vault_read_text(kService, "shared");
    ASSERT_TRUE(now && now->has_value());
    if (c.fits) {
      EXPECT_EQ(**now, c.text);
    } else {
      EXPECT_FALSE(written.error().empty());
      EXPECT_EQ(**now, previous);
    }
  }
}

TEST_F(WinVault, SecretThatIsNotUtf16TextIsAnError) {
  // The first blob has three bytes, which leaves half a unit. The second is the high surrogate
  // D800 followed by 'A' instead of a low surrogate. Both must come back as errors, not as a
  // missing record.
  for (const std::string& blob : {std::string("{\0x", 3), std::string("\x00\xD8\x41\x00", 4)}) {
    write_raw(blob);
    auto text = vault_read_text(kService, "shared");
    EXPECT_FALSE(text);
    auto record = read_shared_record(kService, "shared");
    EXPECT_FALSE(record);
  }
  write_raw("");  // an empty secret is text: it reads as no record
  auto empty = read_shared_record(kService, "shared");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_FALSE(empty->has_value());
}

}  // namespace
}  // namespace kavet::signin
