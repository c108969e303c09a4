/*
 * Holds two independent implementations against ICU: the property tables, compared code point by
 * code point, and the UTF-8 walk, compared step by step with U8_NEXT over generated byte
 * sequences. Failure reports are capped, so one systematic difference does not flood the output. A
 * last test spells out by hand how ill-formed bytes are split.
 */
#include <gtest/gtest.h>

#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <vector>

#include "main/utf8.hpp"
#include "uniprops/uniprops.hpp"

// The Windows build's table implementation, compiled here into its own namespace.
namespace kavet_table_check::uni {
// Only the underlying type is needed to declare these enums and return them, so the enumerators
// are left out. The type must match the one in the definition.
enum class GeneralCategory : std::uint8_t;
enum class BidiClass : std::uint8_t;
// Names and parameter types must match the table code, or the test does not link.
bool is_white_space(std::int32_t c);
bool is_grapheme_extend(std::int32_t c);
GeneralCategory general_category(std::int32_t c);
BidiClass bidi_class(std::int32_t c);
}  // namespace kavet_table_check::uni

namespace {

namespace icu = kavet::uni;  // the Linux build: ICU
namespace table = kavet_table_check::uni;

TEST(UnicodeProperties, TablesAgreeWithIcuForEveryCodePoint) {
  int mismatches = 0;
  // Starts at -2 and ends at 0x110001 so that two values beyond each end of the Unicode range are
  // compared too.
  for (std::int32_t c = -2; c <= 0x110001 && mismatches < 20; ++c) {
    const bool ws = icu::is_white_space(c) == table::is_white_space(c);
    const bool ge = icu::is_grapheme_extend(c) == table::is_grapheme_extend(c);
    // The two enums are distinct types, so they are compared by number. Both must therefore list
    // their enumerators in the same order.
    const bool gc = std::uint8_t(icu::general_category(c)) == std::uint8_t(table::general_category(c));
    // Unassigned code points take their block's default class, which the table does not hold;
    // the IDNA checks that read it refuse them before.
    const bool bc = icu::general_category(c) == kavet::uni::GeneralCategory::Cn ||
                    std::uint8_t(icu::bidi_class(c)) == std::uint8_t(table::bidi_class(c));
    if (!(ws && ge && gc && bc)) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << c << (ws ? "" : " White_Space") << (ge ? "" : " Grapheme_Extend")
                    << (gc ? "" : " general category") << (bc ? "" : " bidi class");
    }
  }
}

// Every code point and step of our walk against U8_NEXT on `bytes`.
void expect_same_walk(const std::vector<std::uint8_t>& bytes, int& mismatches) {
  // Each walk keeps its own position: i is ours, j is ICU's, which must be a signed 32-bit index.
  std::size_t i = 0;
  std::int32_t j = 0;
  const auto n = std::int32_t(bytes.size());
  while (j < n) {
    UChar32 expected;
    U8_NEXT(bytes.data(), j, n, expected);
    const kavet::UChar32 got = kavet::next_utf8_code_point(bytes.data(), i, bytes.size());
    // The position counts as much as the value: two walks may both report an ill-formed sequence
    // yet skip a different number of bytes.
    if (got != expected || i != std::size_t(j)) {
      if (++mismatches <= 20) {
        std::string hex;
        // Bytes are printed in decimal, so E2 82 reads 226 130.
        for (auto b : bytes) hex += " " + std::to_string(b);
        ADD_FAILURE() << "bytes" << hex << ": got " << got << " to " << i << ", ICU " << expected << " to " << j;
      }
      // Once the walks disagree, later steps would start from different places, so each sequence
      // gives at most one mismatch.
      return;
    }
  }
}

TEST(Utf8Walk, MatchesIcuOnEverySequenceOfUpToThreeBytes) {
  int mismatches = 0;
  std::vector<std::uint8_t> bytes;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      // Third bytes: every value behind a lead that needs more, else the boundary values.
      const bool long_lead = a >= 0xE0;
      for (int c = 0; c < 256; ++c) {
        // A lead below 0xE0 takes at most one trail byte, so the third byte starts something new.
        // An ASCII byte, the first and last trail bytes and a lead stand for the rest.
        if (!long_lead && c != 0x00 && c != 0x80 && c != 0xBF && c != 0xC3) continue;
        bytes = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c)};
        expect_same_walk(bytes, mismatches);
      }
      bytes = {std::uint8_t(a), std::uint8_t(b)};
      expect_same_walk(bytes, mismatches);
    }
  }
}

TEST(Utf8Walk, MatchesIcuOnFourByteSequences) {
  int mismatches = 0;
  const int edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xE0, 0xF4, 0xFF};
  std::vector<std::uint8_t> bytes;
  for (int a = 0xC0; a < 256; ++a) {
    // The second byte runs through every value because its range depends on the lead: 0x90 and up
    // after 0xF0, 0x8F at most after 0xF4. Later bytes just need 0x80 to 0xBF, so edge values do.
    for (int b = 0; b < 256; ++b) {
      for (int c : edges) {
        for (int d : edges) {
          bytes = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
          expect_same_walk(bytes, mismatches);
        }
      }
    }
  }
}

TEST(Utf8Walk, IllFormedSequencesStandForOneReplacementEach) {
  // A sequence cut short stays together as far as it could still have become valid. E2 82 could,
  // so it is one part; E0 80 could not, since E0 needs A0 to BF next, so E0 ends alone and each 80
  // follows alone.
  std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"a\xC3\xA9z", {"a", "\xC3\xA9", "z"}},
      {"\xE2\x82", {"\xE2\x82"}},               // truncated: one subpart
      {"\xE0\x80\x80", {"\xE0", "\x80", "\x80"}},  // overlong: every byte alone
      {"\xED\xA0\x80", {"\xED", "\xA0", "\x80"}},  // a surrogate
      {"\xF4\x90\x80\x80", {"\xF4", "\x90", "\x80", "\x80"}},
      {"\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
  };
  for (const auto& [text, parts] : cases) {
    std::vector<std::string> got;
    kavet::for_each_code_point(text, [&](kavet::UChar32, std::string_view bytes) { got.emplace_back(bytes); });
    EXPECT_EQ(got, parts);
  }
}

}  // namespace
