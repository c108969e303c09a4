/*
 * Checks the parsing of version strings, the built-in 16 x 16 window icon, and the context that
 * generate_context fills in from the embedded assets. The first two groups call free functions
 * directly. The others share a fixture that fills a fresh slot before each test and stops there on
 * an error, so their bodies can dereference slot_.ctx without a check. The expected names, version
 * and counts are literals of one build configuration and have to change with it.
 */
#include "context/app_context.hpp"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>

namespace kavet::context {
namespace {

TEST(SemVerParser, AcceptsTheGrammar) {
  struct Case {
    const char* text;
    SemVer want;
  };
  // The less obvious cases: "0a" may start with a zero because it is not a number, and "build.007"
  // because build parts are not compared as numbers. Only the first hyphen splits, so "a-b" stays
  // whole. The last major number is 2^64 - 1, the largest that fits.
  const Case cases[] = {
      {"1.0.0", {1, 0, 0, std::nullopt, std::nullopt}},
      {"0.0.0", {0, 0, 0, std::nullopt, std::nullopt}},
      {"10.20.30", {10, 20, 30, std::nullopt, std::nullopt}},
      {"1.2.3-alpha", {1, 2, 3, "alpha", std::nullopt}},
      {"1.2.3-alpha.1.0", {1, 2, 3, "alpha.1.0", std::nullopt}},
      {"1.2.3-0a.x-y", {1, 2, 3, "0a.x-y", std::nullopt}},
      {"1.2.3+build.007", {1, 2, 3, std::nullopt, "build.007"}},
      {"1.2.3-rc.1+sha.abc-def", {1, 2, 3, "rc.1", "sha.abc-def"}},
      {"1.2.3-a-b+c", {1, 2, 3, "a-b", "c"}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, std::nullopt, std::nullopt}},
  };
  for (const Case& c : cases) {
    auto got = parse_semver(c.text);
    // Must be an ASSERT, as *got below needs a value. The streamed error() is evaluated only when
    // the check fails.
    ASSERT_TRUE(got.has_value()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

// Covers a wrong count of numbers, empty parts, leading zeros in numbers ("01.0.0", "1.0.0-01"),
// characters outside the grammar, a second plus sign, surrounding spaces and signs. The last case
// is 2^64, one more than fits, which must be an error and not wrap to 0.
TEST(SemVerParser, RejectsMalformedVersions) {
  for (const char* text :
       {"", "1", "1.0", "1.0.0.2", "1..0", ".1.0", "1.0.", "01.0.0", "1.00.0", "1.0.01", "a.b.c",
        "1.0.0-", "1.0.0+", "1.0.0-01", "1.0.0-a..b", "1.0.0-a.", "1.0.0+a..b", "1.0.0-a_b",
        "1.0.0+a+b", " 1.0.0", "1.0.0 ", "v1.0.0", "-1.0.0", "+1.0.0", "1.-0.0",
        "18446744073709551616.0.0"}) {
    auto got = parse_semver(text);
    EXPECT_FALSE(got.has_value()) << '"' << text << '"';
    // error() may only be read when there is no value, so a wrongly accepted text is reported
    // above and skipped here.
    if (!got) {
      EXPECT_NE(got.error().find("invalid semantic version"), std::string::npos);
    }
  }
}

TEST(DefaultWindowIcon, IsABrownRoundedSquare) {
  // Four bytes per pixel in RGBA order, rows from the top: 16 * 16 * 4 = 1024. Pixel (7, 7) starts
  // at (7 * 16 + 7) * 4 = 476.
  auto rgba = default_window_icon_rgba();
  ASSERT_EQ(rgba.size(), 1024u);
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = rgba.data() + (y * 16 + x) * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  // Rounding shows as corners that are at most about half opaque; the exact antialiasing is left
  // open.
  for (auto [x, y] : {std::pair{0, 0}, {15, 0}, {0, 15}, {15, 15}})
    EXPECT_LE(pixel(x, y)[3], 128) << x << "," << y;
  // Two points in the middle and four on the edges: full opacity there shows that the shape
  // reaches all four sides.
  for (auto [x, y] : {std::pair{7, 7}, {8, 8}, {7, 0}, {0, 7}, {15, 8}, {8, 15}}) {
    auto p = pixel(x, y);
    EXPECT_EQ(p[3], 255) << x << "," << y;
    // Brown: red over green over blue, neither dark nor pale.
    EXPECT_GT(p[0], p[1]) << x << "," << y;
    EXPECT_GT(p[1], p[2]) << x << "," << y;
    EXPECT_GT(p[0], 0x50) << x << "," << y;
    EXPECT_LT(p[2], 0x80) << x << "," << y;
  }
  // Static data: every caller borrows the same bytes.
  EXPECT_EQ(default_window_icon_rgba().data(), rgba.data());
}

class GeneratedContext : public ::testing::Test {
 protected:
  void SetUp() override {
    // The error is checked before the context so that a failed generation prints its reason. A
    // failed ASSERT in SetUp keeps the test body from running.
    generate_context(slot_, AssetTable::embedded());
    ASSERT_FALSE(slot_.error.has_value()) << *slot_.error;
    ASSERT_TRUE(slot_.ctx.has_value());
  }
  ContextSlot slot_;
};

TEST_F(GeneratedContext, HoldsTheBuildConfiguration) {
  const AppConfig& c = slot_.ctx->config;
  EXPECT_EQ(c.product_name, "Kavet-quenth");
  EXPECT_EQ(c.version, "1.0.0");
  EXPECT_EQ(c.identifier, "io.kavet.desktop.quenth");
  EXPECT_FALSE(c.publisher.has_value());
  EXPECT_EQ(c.frontend_dist, std::filesystem::path("../dist-stub"));
  EXPECT_EQ(c.bundle_icons, (std::vector<std::string>{"32x32.png", "128x128.png", "128x128@2x.png",
                                                      "icon.png", "icon.ico"}));
  EXPECT_TRUE(c.windows.empty());
  EXPECT_TRUE(c.page_api);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.csp.has_value());
  EXPECT_FALSE(c.dev_csp.has_value());
  EXPECT_FALSE(c.asset_protocol);
  EXPECT_TRUE(c.plugins.empty());
}

TEST_F(GeneratedContext, HoldsThePackageIdentity) {
  const PackageInfo& p = slot_.ctx->package;
  EXPECT_EQ(p.name, "Kavet-quenth");
  EXPECT_EQ(p.version, (SemVer{1, 0, 0, std::nullopt, std::nullopt}));
  EXPECT_EQ(p.authors, "Kavet");
  // The escapes are the UTF-8 bytes of a dash. The space after \x94 also ends the escape, which
  // would otherwise take in following hex digits.
  EXPECT_EQ(p.description, "Kavet desktop standalone \xE2\x80\x94 quenth");
  EXPECT_EQ(p.crate_name, "kavet_quenth");

  // The framework's record holds the version as text, where the package above holds a SemVer.
  webshell::PackageInfo framework = slot_.ctx->framework_package();
  EXPECT_EQ(framework.name, "Kavet-quenth");
  EXPECT_EQ(framework.version, "1.0.0");
  EXPECT_EQ(framework.identifier, "io.kavet.desktop.quenth");
}

TEST_F(GeneratedContext, BorrowsTheIconAndOwnsItsAssets) {
  const AppContext& ctx = *slot_.ctx;
  EXPECT_EQ(ctx.default_window_icon.width, 16u);
  EXPECT_EQ(ctx.default_window_icon.height, 16u);
  // Comparing addresses, not contents, shows that the icon borrows the static pixels instead of
  // copying them.
  EXPECT_EQ(ctx.default_window_icon.rgba.data(), default_window_icon_rgba().data());
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 1024u);
  EXPECT_EQ(ctx.global_api_scripts, std::vector<std::string>{std::string(kPageApiScript)});
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_EQ(ctx.assets->fetch("/index.html"), AssetTable::embedded().fetch("/index.html"));
}

// Uses its own slot, not the fixture's. A successful fill has to clear the old error, or a caller
// that looks at error first would take a good context for a failed one.
TEST_F(GeneratedContext, RefillsASlotThatHeldAnError) {
  ContextSlot slot;
  slot.error = "left over";
  generate_context(slot, AssetTable::embedded());
  EXPECT_FALSE(slot.error.has_value());
  EXPECT_TRUE(slot.ctx.has_value());
}

TEST_F(GeneratedContext, CarriesTheAuthority) {
  const Authority& a = slot_.ctx->authority;
  // Exact counts, so adding or dropping a manifest or an allowed entry has to be matched here.
  EXPECT_EQ(a.manifests.size(), 11u);
  EXPECT_TRUE(a.manifests.count("__app-acl__"));
  EXPECT_EQ(a.table.allowed.size(), 112u);
  EXPECT_TRUE(a.table.has_app_manifest);
}

}  // namespace
}  // namespace kavet::context
