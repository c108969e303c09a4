/*
 * Looks for the two sign-in switches and, when one is present, works on the sign-in store, prints
 * one result line and ends the process. Without a switch it returns before the store is made.
 */
#include "main/one_shot.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "net/signin_dir.hpp"
#include "net/store.hpp"
#include "net/vault.hpp"

namespace kavet {
namespace {

bool has_switch(const std::vector<std::string>& args, const char* name) {
  return std::find(args.begin(), args.end(), name) != args.end();
}

// std::exit does not run the destructors of local objects, which is why the caller closes the
// store's block before calling this.
[[noreturn]] void finish(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::exit(code);
}

}  // namespace

void run_one_shot(const std::vector<std::string>& args) {
  const bool signout = has_switch(args, "--kavet-signout");
  const bool state = has_switch(args, "--kavet-signin-state");
  if (!state && !signout) return;

  int code = 0;
  {
    // Neither mode looks at KAVET_SHARED_SIGNIN: they work on the vault whatever it says.
    signin::SigninStore store = signin::make_signin_store(signin::signin_dir());
    if (state) {
      const auto record = signin::read_shared_record(store.vault_service, store.vault_user);
      // Needs both a successful read and a record inside it; a failed read prints "signed out"
      // too.
      const bool signed_in = record && record->has_value();
      std::cout << "shared sign-in: " << (signed_in ? "signed in" : "signed out") << "\n";
    } else {
      const auto result = signin::forget_everywhere(store);
      // Success holds a bool: true when a record was removed, false when there was none. Both exit
      // with 0.
      if (result) {
        std::cout << "shared sign-in: signed out (" << (*result ? "record removed" : "no record") << ")\n";
      } else {
        std::cerr << "shared sign-in: sign-out failed (" << result.error().code_text() << ")\n";
        code = 2;
      }
    }
  }  // the store goes before the process does
  finish(code);
}

}  // namespace kavet
