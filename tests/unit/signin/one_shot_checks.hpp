// Checks the one-shot mode tests of both systems make on the program's run and on the vault.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "net/vault.hpp"
#include "support_common.hpp"

namespace kavet::signin::one_shot_checks {

inline void expect_result(const signin_shared_test::ProcessResult& r, const std::string& out, const std::string& err,
                          int code) {
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
  EXPECT_EQ(r.exit_code, code);
}

// True when the vault holds the shared sign-in entry; a vault error fails the test.
inline bool has_entry() {
  auto text = vault_read_text(vault_identity().service, vault_identity().user);
  EXPECT_TRUE(text) << text.error();
  return text && text->has_value();
}

}  // namespace kavet::signin::one_shot_checks
