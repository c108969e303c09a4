/*
 * Tests the parts of the update that need no files: cleaning installer names, choosing the start
 * command, decoding base64 and computing progress. Most tests are tables of input and expected
 * result. The base64 decoder has fast paths for long runs, so it is also checked against a plain
 * decoder written here, against random data from a small encoder, and in pieces cut at awkward
 * places. The random generators have fixed seeds, so a failure repeats on the next run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "main/update.hpp"

namespace {

TEST(InstallerFileName, KeepsTheSafePartOfTheLastComponent) {
  // 124 letters and ".exe" make 128 bytes, the longest name accepted; one more letter is refused.
  const std::string a124(124, 'a');
  // The name is cut at the last slash or backslash, then loses characters outside the allowed set
  // and dots at both ends. "...exe" thus shrinks to "exe", which has no extension left, while "@@
  // !!" shrinks to nothing.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // name given by the page, then the file name or the error
      {"../../Setup 2.EXE", "Setup2.EXE"},
      {"C:\\Downloads\\app.AppImage", "app.AppImage"},
      {"..\\..\\x\\evil.exe", "evil.exe"},
      {"a.deb.", "a.deb"},
      {"..x.Msi..", "x.Msi"},
      {"my_app-1.2.deb", "my_app-1.2.deb"},
      {"s\xc3\xa9tup$%.exe", "stup.exe"},
      {a124 + ".exe", a124 + ".exe"},  // 128 bytes
      {"...exe", "unsupported installer kind"},
      {".deb", "unsupported installer kind"},
      {"app.zip", "unsupported installer kind"},
      {"app.exe.zip", "unsupported installer kind"},
      {"\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85.deb", "unsupported installer kind"},  // only "deb" is left
      {"a" + a124 + ".exe", "bad installer name"},  // 129 bytes
      {"@@ !!", "bad installer name"},
      {"dir/", "bad installer name"},
      {"....", "bad installer name"},
      {"", "bad installer name"},
  };
  for (const auto& [given, want] : cases) {
    auto got = kavet::installer_file_name(given);
    EXPECT_EQ(got ? *got : got.error(), want) << given;
  }
}

TEST(InstallerCommand, ChoosesTheStarterByTheLastComponent) {
  auto exe = kavet::installer_command("/t/kavet-update/Setup.EXE");
  EXPECT_EQ(exe.program, "cmd");
  EXPECT_EQ(exe.args, (std::vector<std::string>{"/C", "start", "", "/t/kavet-update/Setup.EXE", "/S", "/UPDATE", "/R"}));
  EXPECT_FALSE(exe.make_executable);
  EXPECT_EQ(kavet::installer_command("/t/x.msi").program, "cmd");

  auto image = kavet::installer_command("/t/kavet-update/app.AppImage");
  EXPECT_EQ(image.program, "/t/kavet-update/app.AppImage");
  EXPECT_TRUE(image.args.empty());
  EXPECT_TRUE(image.make_executable);

  // Only the end of the last component counts. A trailing slash leaves that component empty, and
  // setup.exe.deb ends in .deb.
  for (const char* other : {"/t/kavet-update/app.deb", "/t/app.exe/", "/t/setup.exe.deb"}) {
    auto cmd = kavet::installer_command(other);
    EXPECT_EQ(cmd.program, "xdg-open") << other;
    EXPECT_EQ(cmd.args, std::vector<std::string>{other});
  }
}

TEST(Base64, DecodesChunksAsTheUpdatePageSendsThem) {
  // Bits that do not fill a byte are dropped: "QQ" carries 12 bits and gives one byte, "Q" carries
  // 6 and gives none. The first = ends the text, so even invalid symbols after it do no harm.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"QUJD", "ABC"},
      {"QUJD\r\nRA==", "ABCD"},
      {"QQ", "A"},
      {"Q", ""},
      {"QU=!!", "A"},
      {"", ""},
      {"=QUJD", ""},
      {" Q U\tJ\nD ", "ABC"},
      {"QUJDRA==QUJD", "ABCD"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QUJDREVGR0hJSktMTU5PUA==", "ABCDEFGHIJKLMNOP"},
      {"QUJDREVGR0hJSkt\nMTU5PUA", "ABCDEFGHIJKLMNOP"},  // a break inside a group
      {"QU-J", std::nullopt},
      {"QU_J", std::nullopt},
      {"QUJD\fRA", std::nullopt},  // form feed is not skipped
      {"QUJD\vRA", std::nullopt},
      {"QUJDREVGR0hJ*ktMTU5PUA", std::nullopt},  // inside an 8-symbol run
      {"QUJD\xc3\xa9", std::nullopt},
      {std::string("QU\0J", 4), std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    // Old content shows that the decoder replaces the string and does not append to it.
    std::string out = "left over";
    bool ok = kavet::decode_base64(text, out);
    EXPECT_EQ(ok, want.has_value()) << text;
    if (ok && want) {
      EXPECT_EQ(out, *want) << text;
    }
  }
}

// Writes no = padding. A line of 0 means no breaks.
std::string encode(const std::string& bytes, std::size_t line) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  auto put = [&](char c) {
    out += c;
    // The size includes earlier breaks, so each line takes line + 1 places. With 3 symbols a line,
    // breaks follow at sizes 3, 7 and 11.
    if (line && (out.size() + 1) % (line + 1) == 0) out += '\n';
  };
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) put(kAlphabet[(v >> s) & 63]);
  }
  // One byte left over gives two symbols, two bytes give three.
  if (i < bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= std::uint8_t(bytes[i + 1]) << 8;
    put(kAlphabet[(v >> 18) & 63]);
    put(kAlphabet[(v >> 12) & 63]);
    if (i + 1 < bytes.size()) put(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

TEST(Base64, RoundTripsRandomDataWithAndWithoutLineBreaks) {
  std::mt19937 rng(1234);
  // The small sizes end on every remainder of the 3-byte groups; the large ones get long runs
  // through the decoder.
  for (std::size_t size : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 100u, 4099u, 65537u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = char(rng());
    for (std::size_t line : {0u, 76u, 5u}) {
      std::string out;
      ASSERT_TRUE(kavet::decode_base64(encode(bytes, line), out)) << size << " " << line;
      EXPECT_EQ(out, bytes) << size << " " << line;
      // Holds the result to a bound taken from the text's length: 5 bytes make 7 symbols, and 7 /
      // 4 * 3 + 3 is 6.
      EXPECT_LE(out.size(), (encode(bytes, line).size() / 4) * 3 + 3);
    }
  }
}

// The decoding rules, one symbol at a time: what the fast paths must agree with.
std::optional<std::string> reference_decode(std::string_view text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int pending = 0;
  for (char c : text) {
    if (c == '=') break;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    auto v = kAlphabet.find(c);
    // The alphabet is a std::string, so a zero byte is not found; a search in a C string could
    // match its terminator.
    if (v == std::string::npos) return std::nullopt;
    bits = (bits << 6) | std::uint32_t(v);
    pending += 6;
    // For "QQ", 16 and 16 make 1040 with 12 bits pending. Shifting out 4 gives 65, the letter A,
    // and the mask keeps the 4 bits not yet used.
    if (pending >= 8) {
      pending -= 8;
      out += char(bits >> pending);
      bits &= (1u << pending) - 1;
    }
  }
  return out;
}

// Every byte value at every place of whole 32-symbol blocks and of the 8-symbol runs: the wide
// paths take or refuse a block exactly as the rules say.
TEST(Base64, EveryByteAtEveryPlaceDecodesAsTheRulesSay) {
  std::mt19937 rng(99);
  std::string bytes(72, '\0');
  for (char& c : bytes) c = char(rng());
  // 72 bytes are a multiple of 3, so the text fills three blocks of 32 with no partial group at
  // the end.
  const std::string text = encode(bytes, 0);  // 96 symbols
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      std::string t = text;
      t[at] = char(b);
      const auto want = reference_decode(t);
      std::string out;
      ASSERT_EQ(kavet::decode_base64(t, out), want.has_value()) << at << " " << b;
      if (want) ASSERT_EQ(out, *want) << at << " " << b;
      const auto extent = kavet::base64_extent(t);
      ASSERT_EQ(extent.has_value(), want.has_value()) << at << " " << b;
      // The extent stops before the first = and otherwise spans the whole text, white space
      // included.
      if (extent) ASSERT_EQ(extent->size(), b == '=' ? at : t.size()) << at << " " << b;
    }
  }
}

// Cut into pieces anywhere, even inside a group or a run of white space, the text decodes to
// what it decodes to whole.
TEST(Base64, PiecesCutAnywhereDecodeAsTheWhole) {
  std::mt19937 rng(7);
  std::string bytes(3000, '\0');
  for (char& c : bytes) c = char(rng());
  for (std::size_t line : {0u, 76u, 3u}) {
    const std::string text = encode(bytes, line);
    // The cuts fall inside groups and just around 32 symbols. 4096 takes the 4000 symbols without
    // breaks in a single piece.
    for (std::size_t cut : {1u, 2u, 3u, 5u, 31u, 32u, 33u, 100u, 4096u}) {
      // Bits of an unfinished group are carried from one call to the next, so each combination
      // starts with a fresh object and feeds its pieces in order.
      kavet::Base64Pieces pieces;
      std::string out;
      std::vector<std::uint8_t> buffer(kavet::Base64Pieces::room_for(cut));
      for (std::size_t at = 0; at < text.size(); at += cut) {
        std::size_t n = pieces.decode(std::string_view(text).substr(at, cut), buffer.data());
        out.append(reinterpret_cast<const char*>(buffer.data()), n);
      }
      EXPECT_EQ(out, bytes) << line << " " << cut;
    }
  }
}

TEST(UpdatePercent, RoundsHalvesUpAndCapsAt100) {
  // A total of 0 means the size is unknown and gives -1. 1 of 8 is 12.5 and rounds to 13, and 5 of
  // 4 is capped at 100. The largest values would overflow 64 bits if simply multiplied by 100.
  const std::vector<std::tuple<std::uint64_t, std::uint64_t, std::int32_t>> cases = {
      {0, 0, -1},  {5, 0, -1},   {1, 3, 33},   {2, 3, 67},   {1, 200, 1},
      {5, 4, 100}, {0, 10, 0},   {10, 10, 100}, {1, 8, 13},  {UINT64_MAX, UINT64_MAX, 100},
      {UINT64_MAX, 1, 100},
  };
  for (const auto& [received, total, percent] : cases) {
    EXPECT_EQ(kavet::update_percent(received, total), percent) << received << "/" << total;
  }
  // The largest 64-bit count must come out digit for digit, which a detour through a double would
  // not manage.
  EXPECT_EQ(kavet::update_progress_json(18446744073709551615ull, 3, -1),
            "{\"received\":18446744073709551615,\"total\":3,\"percent\":-1}");
}

}  // namespace
