// The committed icon files and the compiled window icon come from one drawing; these checks catch
// a file that was redrawn without the others.
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace kavet::context {
namespace {

// A missing file reads as an empty string, so callers check the size before they index into it.
std::string read_icon(const std::string& name) {
  std::ifstream in(std::string(KAVET_ICON_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// PNG stores its numbers with the high byte first: 00 00 02 00 is 512. The cast through uint8_t
// stops a negative char from filling the upper bits. The caller makes sure that four bytes exist
// at the offset.
std::uint32_t be32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}
// ICO and bitmap headers store the low byte first, the reverse of be32.
std::uint32_t le32(const std::string& s, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(s[at + i])); };
  return b(3) << 24 | b(2) << 16 | b(1) << 8 | b(0);
}
std::uint16_t le16(const std::string& s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | std::uint8_t(s[at + 1]) << 8);
}

TEST(BundleIcons, PngFilesHaveTheirSizes) {
  const std::pair<const char*, std::uint32_t> files[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (auto [name, size] : files) {
    std::string png = read_icon(name);
    // The signature takes 8 bytes and the IHDR chunk 25, so 33 bytes cover the reads below: chunk
    // type at 12, width at 16, height at 20, colour type at 25.
    ASSERT_GT(png.size(), 33u) << name;
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << name;
    EXPECT_EQ(png.substr(12, 4), "IHDR") << name;
    EXPECT_EQ(be32(png, 16), size) << name;
    EXPECT_EQ(be32(png, 20), size) << name;
    EXPECT_EQ(png[25], 6) << name;  // RGBA
  }
}

TEST(BundleIcons, IcoStartsWithTheWindowIcon) {
  std::string ico = read_icon("icon.ico");
  // The file header is 6 bytes: a reserved word, the type at 2 and the number of images at 4. The
  // directory entries follow.
  ASSERT_GE(ico.size(), 6u);
  ASSERT_EQ(le16(ico, 2), 1);  // an icon, not a cursor
  ASSERT_GE(le16(ico, 4), 2);
  // First directory entry: 16 x 16, 32 bits, a bitmap.
  ASSERT_EQ(std::uint8_t(ico[6]), 16);
  ASSERT_EQ(std::uint8_t(ico[7]), 16);
  // Within a 16-byte entry the bit depth is at 6 and the offset of the image data at 12, counted
  // here from the end of the file header.
  EXPECT_EQ(le16(ico, 6 + 6), 32);
  const std::uint32_t offset = le32(ico, 6 + 12);
  // Room for the 40-byte bitmap header and 16 * 16 * 4 = 1024 bytes of pixels, which the loop
  // reads in full.
  ASSERT_LE(offset + 40 + 1024, ico.size());
  ASSERT_EQ(le32(ico, offset), 40u);  // BITMAPINFOHEADER
  // Pixels are BGRA, bottom row first.
  auto want = default_window_icon_rgba();
  const char* px = ico.data() + offset + 40;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Flips the row: the top row, y = 0, is stored as row 15 and starts 15 * 16 * 4 = 960 bytes
      // into the pixels.
      const auto* got = reinterpret_cast<const std::uint8_t*>(px + ((15 - y) * 16 + x) * 4);
      const std::uint8_t* rgba = want.data() + (y * 16 + x) * 4;
      // The first mismatch ends the test, so a redrawn icon gives one report and not hundreds.
      ASSERT_EQ(got[0], rgba[2]) << x << "," << y;
      ASSERT_EQ(got[1], rgba[1]) << x << "," << y;
      ASSERT_EQ(got[2], rgba[0]) << x << "," << y;
      ASSERT_EQ(got[3], rgba[3]) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace kavet::context
