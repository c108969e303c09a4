/*
 * Checks the page shown when the server cannot be reached, first as text and then by running its
 * script. The text tests look for fixed fragments and for correct escaping of the title. The
 * script test cuts the script out of the page, runs it in Node against fake browser objects, and
 * compares the addresses it navigates to byte for byte. It is skipped when Node is not on PATH.
 */
#include <gtest/gtest.h>

#include "main/offline_page.hpp"
#include "main/panel_address.hpp"
#include "node_eval.hpp"

namespace {

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(OfflinePage, HoldsTheFixedTextsAndStyles) {
  const std::string page = kavet::offline_page_html("Quenth", 13, "https://p.example/app/q");
  for (const char* part : {
           "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">",
           "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">",
           "<title>Quenth</title>",
           "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
           "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}",
           "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
           "justify-content:center;gap:14px;padding:24px;text-align:center}",
           "h1{font-size:22px;margin:0}",
           "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}",
           ".en{direction:ltr;font-size:13px;color:#7f8ea6}",
           "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
           "color:#fff;font-size:15px;cursor:pointer}",
           "small{color:#56657d;direction:ltr}",
           "<div style=\"font-size:44px\">\xf0\x9f\x93\xa1</div>\n",
           "<h1>Quenth</h1>\n",
           "<p>به کارسازِ کاوت دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره میکوشیم.</p>\n",
           "<p class=\"en\">The Kavet server cannot be reached. Check the internet connection — we retry every 10 "
           "seconds.</p>\n",
           "<button id=\"r\">دوباره بکوش · Retry</button>\n",
           "<small>کدِ خطا · error 13</small>\n",
       }) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // The smallest int, spelled as a subtraction because 2147483648 itself does not fit an int. It
  // must be printed with its sign and all its digits.
  EXPECT_NE(kavet::offline_page_html("Q", -2147483647 - 1, "x").find("error -2147483648</small>"), std::string::npos);
}

TEST(OfflinePage, EscapesTheTitleAsText) {
  // The apostrophe and the U+2028 at the end are expected back unchanged; only &, <, > and the
  // double quote become entities.
  const std::string title = "A&B<i>\"q\"'</script>\xe2\x80\xa8";
  const std::string escaped = "A&amp;B&lt;i&gt;&quot;q&quot;'&lt;/script&gt;\xe2\x80\xa8";
  const std::string page = kavet::offline_page_html(title, 7, "https://p.example/");
  EXPECT_EQ(count(page, "<title>" + escaped + "</title>"), 1u);
  EXPECT_EQ(count(page, "<h1>" + escaped + "</h1>"), 1u);
  // The one match is the end tag of the page's own script, so the title has added none.
  EXPECT_EQ(count(page, "</script"), 1u);
  // Text that already looks like an entity is escaped again, so it is displayed as it was given.
  EXPECT_EQ(kavet::html_escape("&amp;<>\"'"), "&amp;amp;&lt;&gt;&quot;'");
}

// Runs the page's script with a fake document, location and timer, presses the button and
// fires the timer, and prints what each asked location.replace for.
std::optional<std::string> run_page_script(const std::string& page) {
  const auto open = page.find("<script>");
  const auto close = page.find("</script>");
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  // The 8 is the length of "<script>". The script ends at the first end tag, as in a browser, so
  // an unescaped one inside the address would cut it short.
  const std::string script = page.substr(open + 8, close - open - 8);
  std::string program =
      "'use strict';\n"
      "const replaced = []; let click = null, timer = null, delay = 0;\n"
      "const location = { replace(u) { replaced.push(u); } };\n"
      "const document = { getElementById(id) { if (id !== 'r') throw new Error(id);\n"
      "  return { addEventListener(t, f) { if (t === 'click') click = f; }, set onclick(f) { click = f; } }; } };\n"
      "const setInterval = (f, ms) => { timer = f; delay = ms; };\n"
      "const body = ";
  // Passed as hex, so no quote, newline or non-ASCII byte of the script can disturb the program
  // around it.
  program += "Buffer.from('" + testing_support::hex(script) + "', 'hex').toString('utf8');\n";
  // The three parameters hide the real globals of those names: the fake setInterval only stores
  // its callback, so no timer keeps Node alive. The output is the delay, then one hex line per
  // navigation, the button's before the timer's.
  program +=
      "new Function('location', 'document', 'setInterval', body)(location, document, setInterval);\n"
      "click(); timer();\n"
      "console.log(delay);\n"
      "for (const u of replaced) console.log(Buffer.from(u, 'utf8').toString('hex'));\n";
  return testing_support::run_node(program);
}

TEST(OfflinePage, ScriptGoesBackToExactlyThePanelAddress) {
  if (!testing_support::have_node()) GTEST_SKIP() << "node not on PATH";
  const std::vector<std::string> addresses = {
      kavet::builtin_panel_address(),
      "https://p.example/a?x=1&y=\"2\"</script><script>alert(1)</script>",
      "https://p.example/\xe2\x80\xa8\xe2\x80\xa9<!--\\'\n\r\t",
      "https://p.example/\xd9\xbe?q=&amp;&lt;",
  };
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    const std::string page = kavet::offline_page_html("T&<\"", 12, address);
    // An HTML parser looks for these sequences before any JavaScript is read, so quoting the
    // address as a string is not enough: they must not appear literally.
    EXPECT_EQ(count(page, "</script"), 1u);
    EXPECT_EQ(count(page, "<!--"), 0u);
    auto out = run_page_script(page);
    ASSERT_TRUE(out);
    const std::string h = testing_support::hex(address);
    // 10000 milliseconds match the ten seconds promised in the page's text; the address follows
    // twice, once for the button and once for the timer.
    EXPECT_EQ(*out, "10000\n" + h + "\n" + h + "\n");
  }
}

}  // namespace
