// kavet-e2e-signin-vault: reads, writes or deletes the shared sign-in entry of the keyring on
// the session bus, through the library's own vault code, so the end-to-end scenarios can put
// a record in place before the program starts and look at what it left behind.
//
//   kavet-e2e-signin-vault read          the entry's text on stdout; exit 3 when there is none
//   kavet-e2e-signin-vault write TEXT    stores TEXT as the entry's secret, as given
//   kavet-e2e-signin-vault delete        removes the entry
// A keyring error goes to stderr with exit 1; a usage error exits 2. Every call is bounded
// (the library's limit for calls under the device lock), so a locked keyring is an error at
// once and never brings up an unlock prompt.
#include <iostream>
#include <string>

#include "net/record.hpp"
#include "net/vault.hpp"

int main(int argc, char** argv) {
  using namespace kavet::signin;
  const std::string op = argc > 1 ? argv[1] : "";
  const auto id = vault_identity();
  if (op == "read" && argc == 2) {
    auto text = vault_read_text(id.service, id.user, kVaultCallLimit);
    if (!text) {
      std::cerr << text.error() << "\n";
      return 1;
    }
    if (!*text) return 3;
    std::cout << **text;
    return 0;
  }
  if (op == "write" && argc == 3) {
    auto r = vault_write(id.service, id.user, argv[2], kVaultCallLimit);
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    return 0;
  }
  if (op == "delete" && argc == 2) {
    auto r = vault_delete(id.service, id.user, kVaultCallLimit);
    if (!r) {
      std::cerr << r.error() << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "usage: kavet-e2e-signin-vault read | write TEXT | delete\n";
  return 2;
}
