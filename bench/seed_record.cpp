// Sets up the shared sign-in record for the sign-in start benchmark, in the vault the program
// reads (the Secret Service of the current D-Bus session).
//
//   seed_record put USER_ID REFRESH_TOKEN     writes a fresh record; prints {"write_ms":…}, the
//                                             time of a second write over the same connection,
//                                             which is what the hand-off's renewal costs
//   seed_record delete                        removes it
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "net/record.hpp"
#include "net/vault.hpp"

int main(int argc, char** argv) {
  using namespace kavet::signin;
  const VaultIdentity id = vault_identity();
  if (argc == 4 && std::strcmp(argv[1], "put") == 0) {
    auto record = shared_record_new(argv[2], argv[3]);
    if (!record) {
      std::fprintf(stderr, "seed_record: not a valid record\n");
      return 2;
    }
    const std::string text = shared_record_to_json(*record);
    double write_ms = 0;
    for (int i = 0; i < 2; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      auto written = vault_write(id.service, id.user, text);
      write_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (!written) {
        std::fprintf(stderr, "seed_record: %s\n", written.error().c_str());
        return 1;
      }
    }
    std::printf("{\"write_ms\":%.2f}\n", write_ms);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "delete") == 0) {
    auto removed = vault_delete(id.service, id.user);
    if (!removed) {
      std::fprintf(stderr, "seed_record: %s\n", removed.error().c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: seed_record put USER_ID REFRESH_TOKEN | seed_record delete\n");
  return 2;
}
