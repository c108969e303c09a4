// The vault entry in Windows Credential Manager: one generic credential whose target is the
// user name, a full stop and the service name, whose user name is the user, and whose secret
// is the text in UTF-16LE without a terminator. Credential Manager answers from this
// machine's own store and never asks the user anything, so a call cannot outlast the
// caller's limit the way a desktop keyring's prompt can: the limit needs no timer here.
#include "net/vault.hpp"

#include <windows.h>
#include <wincred.h>

#include "net/win32.hpp"

namespace kavet::signin {
namespace {

// Windows refuses a secret longer than this (5 * 512 bytes). The store under Wine does not
// enforce it and mingw's wincred.h gets CRED_MAX_CREDENTIAL_BLOB_SIZE wrong, so it is checked
// here, before anything is written.
constexpr std::size_t kMaxSecretBytes = 2'560;

struct Target {
  std::wstring name;
  std::wstring user;
};

std::expected<Target, std::string> target_of(std::string_view service, std::string_view user) {
  auto s = win32::to_wide(service);
  auto u = win32::to_wide(user);
  if (!s || !u) return std::unexpected(std::string("the vault entry's name is not valid UTF-8 text"));
  return Target{*u + L"." + *s, *u};
}

}  // namespace

std::expected<std::optional<std::string>, std::string> vault_read_secret(std::string_view service,
                                                                         std::string_view user, VaultLimit) {
  auto target = target_of(service, user);
  if (!target) return std::unexpected(std::move(target.error()));
  PCREDENTIALW cred = nullptr;
  if (!CredReadW(target->name.c_str(), CRED_TYPE_GENERIC, 0, &cred)) {
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_FOUND) return std::optional<std::string>{};
    return std::unexpected(win32::system_message(err));
  }
  const DWORD size = cred->CredentialBlobSize;
  std::wstring wide;
  bool whole = size % 2 == 0;
  if (whole && size > 0) {
    wide.resize(size / 2);
    for (std::size_t i = 0; i < wide.size(); ++i) {
      const BYTE* b = cred->CredentialBlob + 2 * i;
      wide[i] = static_cast<wchar_t>(b[0] | (b[1] << 8));
    }
  }
  CredFree(cred);
  auto text = whole ? win32::to_utf8(wide) : std::nullopt;
  SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  if (!text) return std::unexpected(std::string("the stored secret is not valid UTF-16 text"));
  return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> vault_write(std::string_view service, std::string_view user,
                                             std::string_view text, VaultLimit) {
  auto target = target_of(service, user);
  if (!target) return std::unexpected(std::move(target.error()));
  auto wide = win32::to_wide(text);
  if (!wide) return std::unexpected(std::string("the secret is not valid UTF-8 text"));
  if (wide->size() * 2 > kMaxSecretBytes) {
    return std::unexpected("the secret is longer than the credential store allows (" +
                           std::to_string(wide->size() * 2) + " bytes, at most " +
                           std::to_string(kMaxSecretBytes) + ")");
  }
  std::string blob;
  blob.reserve(wide->size() * 2);
  for (wchar_t c : *wide) {
    blob.push_back(static_cast<char>(c & 0xFF));
    blob.push_back(static_cast<char>((c >> 8) & 0xFF));
  }
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = target->name.data();
  cred.UserName = target->user.data();
  cred.CredentialBlobSize = static_cast<DWORD>(blob.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  // The sign-in belongs to this device: it does not roam with the user's profile.
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  const bool written = CredWriteW(&cred, 0) != FALSE;
  const DWORD err = GetLastError();
  // The copies of the secret go once the store has its own.
  SecureZeroMemory(blob.data(), blob.size());
  SecureZeroMemory(wide->data(), wide->size() * sizeof(wchar_t));
  if (!written) return std::unexpected(win32::system_message(err));
  return {};
}

std::expected<void, std::string> vault_delete(std::string_view service, std::string_view user, VaultLimit) {
  auto target = target_of(service, user);
  if (!target) return std::unexpected(std::move(target.error()));
  if (!CredDeleteW(target->name.c_str(), CRED_TYPE_GENERIC, 0)) {
    const DWORD err = GetLastError();
    if (err == ERROR_NOT_FOUND) return {};
    return std::unexpected(win32::system_message(err));
  }
  return {};
}

}  // namespace kavet::signin
