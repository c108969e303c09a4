// The switch that turns the shared sign-in off.
#include <gtest/gtest.h>

#include "net/store.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

TEST(SharedSigninEnabled, Table) {
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {std::nullopt, true}, {"0", false},     {" 0 ", false}, {"\t0\n", false}, {"\xE2\x80\x83" "0", false},
      {"00", true},         {"no", true},     {"false", true}, {"", true},       {" 1", true},
      {"0\xFF", true},      {"\xFF" "0", true},
  };
  for (const auto& [value, enabled] : cases) {
    signin_test::ScopedEnv env;
    env.set("KAVET_SHARED_SIGNIN", value);
    EXPECT_EQ(shared_signin_enabled(), enabled) << (value ? "'" + *value + "'" : "absent");
  }
}

TEST(SigninErrorCodes, Texts) {
  EXPECT_EQ(SigninError::busy().code_text(), "busy");
  EXPECT_EQ(SigninError::refused().code_text(), "refused");
  EXPECT_EQ(SigninError::no_vault().code_text(), "no-vault");
  EXPECT_EQ(SigninError::code("bad-token").code_text(), "bad-token");
  EXPECT_EQ(signin_error_from(NetError::refused), SigninError::refused());
  EXPECT_EQ(signin_error_from(NetError::unavailable), SigninError::code("unavailable"));
  EXPECT_EQ(signin_error_from(NetError::bad_reply), SigninError::code("bad-reply"));
}

}  // namespace
}  // namespace kavet::signin
