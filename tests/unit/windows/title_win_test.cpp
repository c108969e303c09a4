// The window title by GetUserDefaultUILanguage. CTest runs this once under a Persian and once
// under an English host locale (Wine takes the user's interface language from it) and names
// the language to expect in KAVET_EXPECT_LANGUAGE.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "main/start.hpp"
#include "main/ui_language.hpp"

namespace {

TEST(WindowTitleOnWindows, FollowsTheUsersInterfaceLanguage) {
  const char* expect = std::getenv("KAVET_EXPECT_LANGUAGE");
  ASSERT_NE(expect, nullptr);
  const std::string language = expect;
  const std::uint32_t id = kavet::user_ui_language();
  if (language == "fa") {
    EXPECT_EQ(id & 0x3FF, 0x29u) << std::hex << id;
    EXPECT_EQ(kavet::window_title(), "کوئنت");
  } else {
    EXPECT_EQ(id & 0x3FF, 0x09u) << std::hex << id;
    EXPECT_EQ(kavet::window_title(), "Quenth");
  }
}

}  // namespace
