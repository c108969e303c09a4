/*
 * Checks the table that serves the page compressed into the program: lookup by exact path,
 * decompression, and refusal of data that does not match its recorded size. The first tests use
 * the embedded table and compare its one page with the file at KAVET_STUB_PAGE. The last builds a
 * table from altered copies of that real entry, so each refusal comes from the one thing that was
 * changed.
 */
#include "context/assets.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace kavet::context {
namespace {

// Binary mode keeps line ends as they are for the byte comparison. A file that cannot be opened
// reads as empty, which the caller's ASSERT catches.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(EmbeddedAssets, IndexRoundTripsToTheStubPage) {
  const std::string page = read_file(KAVET_STUB_PAGE);
  ASSERT_FALSE(page.empty());
  const AssetTable table = AssetTable::embedded();
  auto got = table.fetch("/index.html");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, page);
  // Each fetch decompresses afresh and gives the same bytes.
  EXPECT_EQ(table.fetch("/index.html"), got);
  EXPECT_NE(got->find("<!doctype html>"), std::string::npos);
  EXPECT_NE(got->find("<html><body></body></html>"), std::string::npos);
}

TEST(EmbeddedAssets, StoredAsABrotliStreamWithA22BitWindow) {
  auto entries = embedded_asset_entries();
  ASSERT_EQ(entries.size(), 1u);
  // Needed before the first byte is read. The value expected below is bit 0 set plus 5 in the next
  // three bits: 1 + 5 * 2 = 11, or 0x0b.
  ASSERT_GE(entries[0].brotli.size(), 1u);
  // The stream header's low four bits code the window: 1 then 5 (17 + 5 = 22 bits).
  EXPECT_EQ(entries[0].brotli[0] & 0x0f, 0x0b);
  // The recorded size is that of the decompressed page.
  EXPECT_LT(entries[0].brotli.size(), entries[0].size);
}

TEST(EmbeddedAssets, OnlyTheExactPathIsFound) {
  const AssetTable table = AssetTable::embedded();
  // Paths are matched as they stand: no default document for "/", no case folding, no merging of
  // slashes and no cutting of a query.
  for (const char* path : {"/", "index.html", "/other", "", "/index.html/", "/INDEX.HTML",
                           "/index.htm", "//index.html", "/index.html?x=1"}) {
    EXPECT_FALSE(table.fetch(path).has_value()) << path;
  }
  EXPECT_EQ(table.paths(), std::vector<std::string>{"/index.html"});
  EXPECT_TRUE(table.global_csp_hashes().empty());
  EXPECT_TRUE(table.csp_hashes("/index.html").empty());
}

TEST(EmbeddedAssets, CopiesServeTheSameStaticData) {
  const AssetTable original = AssetTable::embedded();
  const AssetTable copy = original;
  EXPECT_EQ(copy.fetch("/index.html"), original.fetch("/index.html"));
}

// Stored data that does not decompress to exactly its recorded size is served as nothing, never
// as a truncated or padded page.
TEST(AssetTable, DamagedOrMissizedDataGivesNothing) {
  const AssetEntry real = embedded_asset_entries()[0];
  // The altered bytes are declared before the table and so are destroyed after it.
  std::vector<std::uint8_t> truncated(real.brotli.begin(), real.brotli.end() - 1);
  std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  // The first two keep a good stream and move the recorded size by one each way, so it yields one
  // byte too many or too few. "/ok" is unaltered and shows that the table itself works.
  const AssetEntry entries[] = {
      {"/short", real.brotli, real.size - 1},
      {"/long", real.brotli, real.size + 1},
      {"/cut", truncated, real.size},
      {"/garbage", garbage, 4},
      {"/ok", real.brotli, real.size},
  };
  const AssetTable table(entries);
  for (const char* path : {"/short", "/long", "/cut", "/garbage"})
    EXPECT_FALSE(table.fetch(path).has_value()) << path;
  EXPECT_TRUE(table.fetch("/ok").has_value());
}

}  // namespace
}  // namespace kavet::context
