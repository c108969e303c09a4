/*
 * Checks how values are written as JavaScript string literals and how the scripts put into pages
 * are assembled from them. Literals are compared with their expected spelling, then evaluated in
 * Node to show that the original bytes come back. The last test checks the order and content of
 * the assembled scripts.
 */
#include <gtest/gtest.h>

#include "main/page_script.hpp"
#include "node_eval.hpp"
#include "scripts/page_scripts.hpp"

namespace {

using namespace std::string_literals;

TEST(Quoted, EscapesEachClass) {
  // Some inputs are split into adjacent strings because a C++ \x escape takes every hex digit that
  // follows: "\xff" "b" in one piece would be read as \xffb. The s suffix keeps zero bytes that a
  // plain C string would end at.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"abc 'x' `y`", R"("abc 'x' `y`")"},
      {"\t\r\n\\\"", R"("\t\r\n\\\"")"},
      {"\0"s, R"("\0")"},
      {"a\0b"s, R"("a\0b")"},
      {"\0" "7"s, R"("\u{0}7")"},          // "\07" would be an octal escape
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"e\xcc\x81", R"("e\u{301}")"},      // combining acute: Grapheme_Extend
      {"\xe2\x80\x8c\xe2\x80\x8d", R"("\u{200c}\u{200d}")"},  // ZWNJ, ZWJ
      {"\xef\xbb\xbf", R"("\u{feff}")"},   // Cf
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", R"("a\u{2028}b\u{2029}")"},
      {"\xc2\xa0 \xe3\x80\x80", R"("\u{a0} \u{3000}")"},  // Zs other than space
      {"\xee\x80\x80", R"("\u{e000}")"},   // Co
      {"\xcd\xb8", R"("\u{378}")"},        // Cn
      {"\xf4\x8f\xbf\xbf", R"("\u{10ffff}")"},
      {"کوئنت", "\"کوئنت\""},
      {"\xf0\x9f\x93\xa1", "\"\xf0\x9f\x93\xa1\""},
      {"</script>", R"("</script>")"},
      {"a\xff" "b", R"("a\u{fffd}b")"},   // invalid UTF-8
      {"\xc3", R"("\u{fffd}")"},          // truncated sequence
  };
  for (const auto& [value, literal] : cases) {
    EXPECT_EQ(kavet::quoted(value), literal) << testing_support::hex(value);
  }
}

TEST(Quoted, EvaluatesBackToTheValueInStrictScript) {
  if (!testing_support::have_node()) GTEST_SKIP() << "node not on PATH";
  std::vector<std::string> values = {
      "https://panel.kavet.example/app/quenth?standalone=1&sv=1.0.0.2",
      "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c",
      "\0"s,
      "\0" "1\0" "x\0"s,
      "e\xcc\x81 \xd9\x90",
      "کوئنتِ\xe2\x80\x8cها سلام",
      "\t\r\n\\\"'`${x}</script><!--",
      "\\u{41}\\x41",
      "\xef\xbb\xbf\xc2\xa0\xee\x80\x80\xcd\xb8\xf0\x9f\x93\xa1",
  };
  // Covers 0x00 to 0x1f and 0x7f in one value, so an escape that misreads the character after it
  // shows up as well.
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls += char(c);
  all_controls += '\x7f';
  values.push_back(all_controls);

  // Strict mode makes an octal escape such as "\07" a syntax error, so it fails the run instead of
  // yielding another character.
  std::string program = "'use strict';\n";
  std::string expected;
  for (const auto& v : values) {
    // Comparing hex keeps the check independent of how the console would print control characters.
    // All the values must be valid UTF-8, since an invalid byte would come back as U+FFFD.
    program += "console.log(Buffer.from(" + kavet::quoted(v) + ", 'utf8').toString('hex'));\n";
    expected += testing_support::hex(v) + "\n";
  }
  auto out = testing_support::run_node(program);
  ASSERT_TRUE(out) << program;
  EXPECT_EQ(*out, expected);
}

TEST(PageScriptTemplates, PutTheGlobalsBeforeThePageScripts) {
  const std::string scripts(kavet::page_scripts());
  // With empty page scripts the comparisons below would pass without showing that anything follows
  // the globals.
  ASSERT_FALSE(scripts.empty());
  EXPECT_EQ(kavet::main_window_script("https://p.example/app/q?a=1&b=\"2\"", "fa"),
            "window.__KV_PANEL_URL=\"https://p.example/app/q?a=1&b=\\\"2\\\"\";\n"
            "window.__KV_BOOT_LANG=\"fa\";\n" + scripts);
  // An empty language still defines the global, as an empty string; the panel window's script
  // below does not set it at all.
  EXPECT_EQ(kavet::main_window_script("https://p.example/", ""),
            "window.__KV_PANEL_URL=\"https://p.example/\";\nwindow.__KV_BOOT_LANG=\"\";\n" + scripts);
  EXPECT_EQ(kavet::panel_window_script("https://p.example/app/q"),
            "window.__KV_PANEL_URL=\"https://p.example/app/q\";\n" + scripts);
}

}  // namespace
