// Properties the program's rules depend on, on every system (the Windows build runs this too).
#include <gtest/gtest.h>

#include "uniprops/uniprops.hpp"

namespace {

TEST(UnicodeProperties, KnownValues) {
  using G = kavet::uni::GeneralCategory;
  EXPECT_TRUE(kavet::uni::is_white_space(0x20));
  EXPECT_TRUE(kavet::uni::is_white_space(0x3000));
  EXPECT_FALSE(kavet::uni::is_white_space(0x200B));  // zero width space is Cf, not White_Space
  EXPECT_TRUE(kavet::uni::is_grapheme_extend(0x0301));
  EXPECT_TRUE(kavet::uni::is_grapheme_extend(0x200C));
  EXPECT_EQ(kavet::uni::general_category(0x0627), G::Lo);
  EXPECT_EQ(kavet::uni::general_category(0x06F1), G::Nd);
  EXPECT_EQ(kavet::uni::general_category(0xD800), G::Cs);
  EXPECT_EQ(kavet::uni::general_category(0xE000), G::Co);
  EXPECT_EQ(kavet::uni::general_category(0x0378), G::Cn);
  EXPECT_EQ(kavet::uni::general_category(0x2028), G::Zl);
  EXPECT_EQ(kavet::uni::general_category(0x110000), G::Cn);
}

}  // namespace
