/*
 * Assembles the offline page as one string from fixed markup and three inserted values. The title
 * and the error line land in HTML text and go through html_escape; the panel address lands inside
 * a script string and goes through script_string_content. The two escapers are not
 * interchangeable, since entities are not decoded inside a script element.
 */
#include "main/offline_page.hpp"

#include <cstdint>

#include "main/utf8.hpp"

namespace kavet {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the "&" of an inserted entity is not escaped again: "a<b&c"
  // becomes "a&lt;b&amp;c". Working by bytes is enough, as the bytes of a multi-byte UTF-8
  // character are all 0x80 or above and match no case.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

void append_u_escape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

std::string script_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for_each_code_point(text, [&](UChar32 c, std::string_view bytes) {
    if (c < 0) {
      // Not representable as it stands; the page would decode it to U+FFFD anyway.
      append_u_escape(out, 0xFFFD);
    } else if (c == '"' || c == '\\') {
      // A backslash in front keeps the quote from ending the string and the backslash from
      // starting an escape.
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == 0x2028 || c == 0x2029) {
      // Line breaks end a string literal; "<" and ">" could form "</script" or "<!--".
      append_u_escape(out, std::uint32_t(c));
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string offline_page_html(std::string_view title, int status, std::string_view panel_address) {
  const std::string safe_title = html_escape(title);
  const std::string error_line = html_escape("کدِ خطا · error " + std::to_string(status));
  std::string page;
  // Only a size estimate to save reallocations; the title counts twice because it appears in both
  // the title element and the heading.
  page.reserve(2600 + 2 * safe_title.size() + panel_address.size());
  page +=
      "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
      "<title>";
  page += safe_title;
  page +=
      "</title><style>\n"
      "html,body{margin:0;height:100%;background:#0b1220;color:#e6edf6;"
      "font-family:Vazirmatn,\"Segoe UI\",Tahoma,sans-serif}\n"
      "main{min-height:100%;display:flex;flex-direction:column;align-items:center;"
      "justify-content:center;gap:14px;padding:24px;text-align:center}\n"
      "h1{font-size:22px;margin:0}\n"
      "p{margin:0;color:#9fb0c8;line-height:1.9;max-width:520px}\n"
      ".en{direction:ltr;font-size:13px;color:#7f8ea6}\n"
      "button{margin-top:8px;padding:10px 26px;border-radius:12px;border:0;background:#2f8f5b;"
      "color:#fff;font-size:15px;cursor:pointer}\n"
      "small{color:#56657d;direction:ltr}\n"
      "</style></head><body><main>\n"
      "<div style=\"font-size:44px\">\U0001F4E1</div>\n"
      "<h1>";
  page += safe_title;
  page +=
      "</h1>\n"
      "<p>به کارسازِ کاوت دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره میکوشیم.</p>\n"
      "<p class=\"en\">The Kavet server cannot be reached. Check the internet connection \u2014 we retry every 10 seconds.</p>\n"
      "<button id=\"r\">دوباره بکوش · Retry</button>\n"
      "<small>";
  page += error_line;
  page +=
      "</small>\n"
      "</main><script>\n"
      "var U=\"";
  // The quotes around this value belong to the fixed text before and after it, so only the inside
  // of the string is inserted.
  page += script_string_content(panel_address);
  // The button and the 10000 ms timer share go(), and location.replace keeps the repeated tries
  // from adding history entries.
  page +=
      "\";\n"
      "function go(){location.replace(U)}\n"
      "document.getElementById(\"r\").addEventListener(\"click\",go);\n"
      "setInterval(go,10000);\n"
      "</script></body></html>\n";
  return page;
}

}  // namespace kavet
