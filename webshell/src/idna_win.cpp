// UTS #46 on Windows: the system's IdnToAscii (normaliz) maps and encodes each label; the
// checks that the URL Standard's flags ask for and that the system's IDNA may leave out (Wine's
// does only the mapping) are made here on its result, against the same Unicode data as the
// Linux build's ICU: every "xn--" label must decode, hold only assigned characters in their
// mapped form and not begin with a mark; a name with right-to-left text must pass the bidi rule.
//
// The system may process transitionally, mapping U+00DF and U+03C2 where the URL Standard keeps
// them: labels holding them are mapped piece by piece around them and encoded here. Labels
// holding U+200C or U+200D (which need the joiner rules) and labels the system refuses (longer
// than 63 characters, for one) are refused: a refused host is never taken for the panel's; a
// host read differently could be.
#include "idna.hpp"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "uniprops/uniprops.hpp"

namespace webshell::url::detail {
namespace {

using kavet::uni::BidiClass;
using kavet::uni::GeneralCategory;

// Strict UTF-8 to UTF-16: nullopt on anything ill-formed.
std::optional<std::wstring> wide_strict(std::string_view utf8) {
  if (utf8.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(std::size_t(n), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), out.data(), n) != n) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::wstring> system_to_ascii(const std::wstring& name) {
  // No IDN_ALLOW_UNASSIGNED and no IDN_USE_STD3_ASCII_RULES: the URL reader forbids its own set.
  const int n = IdnToAscii(0, name.data(), int(name.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring out(std::size_t(n), L'\0');
  if (IdnToAscii(0, name.data(), int(name.size()), out.data(), n) != n) return std::nullopt;
  return out;
}

bool is_deviation(std::uint32_t c) { return c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D; }

// RFC 3492's parameters for Punycode, and the two rules its decoder and encoder share.
constexpr std::uint32_t base = 36, tmin = 1, tmax = 26, skew = 38, damp = 700;
constexpr std::uint32_t max = 0x7FFFFFFF;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / damp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((base - tmin) * tmax) / 2) {
    delta /= base - tmin;
    k += base;
  }
  return k + (base - tmin + 1) * delta / (delta + skew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  return k <= bias ? tmin : k >= bias + tmax ? tmax : k - bias;
}

// RFC 3492 decoding of the part after "xn--"; nullopt when it is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string out;
  std::size_t pos = 0;
  const auto dash = input.rfind('-');
  if (dash != std::string_view::npos) {
    for (std::size_t k = 0; k < dash; ++k) {
      if (static_cast<unsigned char>(input[k]) >= 0x80) return std::nullopt;
      out.push_back(static_cast<unsigned char>(input[k]));
    }
    pos = dash + 1;
  }
  std::uint32_t n = 128, i = 0, bias = 72;
  while (pos < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = base;; k += base) {
      if (pos >= input.size()) return std::nullopt;
      const char c = input[pos++];
      std::uint32_t digit;
      if (c >= 'a' && c <= 'z') digit = std::uint32_t(c - 'a');
      else if (c >= 'A' && c <= 'Z') digit = std::uint32_t(c - 'A');
      else if (c >= '0' && c <= '9') digit = std::uint32_t(c - '0' + 26);
      else return std::nullopt;
      if (digit > (max - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > max / (base - t)) return std::nullopt;
      w *= base - t;
    }
    const auto points = std::uint32_t(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > max - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    out.insert(out.begin() + i, char32_t(n));
    ++i;
  }
  return out;
}

// RFC 3492 encoding of a label with at least one non-ASCII character, without "xn--".
std::optional<std::string> punycode_encode(const std::u32string& input) {
  auto digit = [](std::uint32_t d) { return char(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out.push_back(char(c));
  }
  const auto basic = std::uint32_t(out.size());
  std::uint32_t handled = basic;
  if (basic > 0) out.push_back('-');
  std::uint32_t n = 128, delta = 0, bias = 72;
  while (handled < input.size()) {
    std::uint32_t m = max;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if (m - n > (max - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return std::nullopt;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = base;; k += base) {
          const std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out.push_back(digit(t + (q - t) % (base - t)));
          q = (q - t) / (base - t);
        }
        out.push_back(digit(q));
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

std::wstring to_utf16(const std::u32string& text) {
  std::wstring out;
  for (char32_t c : text) {
    if (c < 0x10000) {
      out.push_back(wchar_t(c));
    } else {
      out.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

bool is_mark(GeneralCategory g) { return g == GeneralCategory::Mn || g == GeneralCategory::Mc || g == GeneralCategory::Me; }

// A decoded "xn--" label: valid Punycode of a label that is already in mapped form.
std::optional<std::string> label_to_ascii(const std::wstring& label);

bool valid_unicode_label(const std::u32string& label, const std::string& ascii_label) {
  if (label.empty()) return false;
  bool non_ascii = false;
  for (char32_t c : label) {
    if (c >= 0x80) non_ascii = true;
    if (c == '.' || c == 0x200C || c == 0x200D) return false;
    switch (kavet::uni::general_category(std::int32_t(c))) {
      case GeneralCategory::Cc:
      case GeneralCategory::Cs:
      case GeneralCategory::Co:
      case GeneralCategory::Cn:
        return false;
      default:
        break;
    }
  }
  if (!non_ascii) return false;
  if (is_mark(kavet::uni::general_category(std::int32_t(label[0])))) return false;
  if (label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-') return false;
  // Mapping a valid label changes nothing, so it must encode back to the same text.
  auto again = label_to_ascii(to_utf16(label));
  return again && *again == ascii_label;
}

// RFC 5893 section 2, as UTS #46 applies it to each label of a name with right-to-left text.
bool passes_bidi_rule(const std::u32string& label) {
  using B = BidiClass;
  if (label.empty()) return true;
  auto bidi = [](char32_t c) { return kavet::uni::bidi_class(std::int32_t(c)); };
  const B first = bidi(label[0]);
  std::size_t end = label.size();  // past the last character that is not NSM
  while (end > 0 && bidi(label[end - 1]) == B::NSM) --end;
  if (end == 0) return false;
  const B last = bidi(label[end - 1]);
  if (first == B::R || first == B::AL) {
    bool en = false, an = false;
    for (char32_t c : label) {
      switch (bidi(c)) {
        case B::R: case B::AL: case B::ES: case B::CS: case B::ET: case B::ON: case B::BN: case B::NSM:
          break;
        case B::EN: en = true; break;
        case B::AN: an = true; break;
        default: return false;
      }
    }
    if (en && an) return false;
    return last == B::R || last == B::AL || last == B::EN || last == B::AN;
  }
  if (first != B::L) return false;
  for (char32_t c : label) {
    switch (bidi(c)) {
      case B::L: case B::EN: case B::ES: case B::CS: case B::ET: case B::ON: case B::BN: case B::NSM:
        break;
      default: return false;
    }
  }
  return last == B::L || last == B::EN;
}

bool has_right_to_left(const std::u32string& label) {
  for (char32_t c : label) {
    const BidiClass b = kavet::uni::bidi_class(std::int32_t(c));
    if (b == BidiClass::R || b == BidiClass::AL || b == BidiClass::AN) return true;
  }
  return false;
}

// One label of the input through the system; a label with U+00DF or U+03C2 is mapped piece by
// piece around them and encoded here. The result may hold dots (a few characters map to text
// with a full stop).
std::optional<std::string> label_to_ascii(const std::wstring& label) {
  if (label.empty()) return std::string();
  bool deviations = false;
  for (wchar_t c : label) {
    if (c == 0x200C || c == 0x200D) return std::nullopt;
    if (is_deviation(std::uint16_t(c))) deviations = true;
  }
  auto lower = [](std::wstring text) {
    std::string out;
    for (wchar_t c : text) {
      if (c >= 0x80) return std::optional<std::string>();
      out.push_back(c >= L'A' && c <= L'Z' ? char(c - L'A' + L'a') : char(c));
    }
    return std::optional<std::string>(out);
  };
  if (!deviations) {
    auto ascii = system_to_ascii(label);
    if (!ascii) return std::nullopt;
    return lower(*ascii);
  }
  std::u32string mapped;
  std::size_t start = 0;
  while (start <= label.size()) {
    std::size_t stop = start;
    while (stop < label.size() && !is_deviation(std::uint16_t(label[stop]))) ++stop;
    if (stop > start) {
      auto piece = system_to_ascii(label.substr(start, stop - start));
      if (!piece) return std::nullopt;
      auto text = lower(*piece);
      if (!text || text->find('.') != std::string::npos) return std::nullopt;
      if (text->compare(0, 4, "xn--") == 0) {
        auto decoded = punycode_decode(std::string_view(*text).substr(4));
        if (!decoded) return std::nullopt;
        mapped += *decoded;
      } else {
        mapped.append(text->begin(), text->end());
      }
    }
    if (stop == label.size()) break;
    mapped.push_back(char32_t(std::uint16_t(label[stop])));
    start = stop + 1;
  }
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

bool is_label_separator(wchar_t c) { return c == L'.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view utf8) {
  auto wide = wide_strict(utf8);
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();

  std::string out;
  std::size_t start = 0;
  for (;;) {
    std::size_t stop = start;
    while (stop < wide->size() && !is_label_separator((*wide)[stop])) ++stop;
    auto ascii = label_to_ascii(wide->substr(start, stop - start));
    if (!ascii) return std::nullopt;
    out += *ascii;
    if (stop == wide->size()) break;
    out += '.';
    start = stop + 1;
  }

  std::vector<std::u32string> labels;
  bool bidi_name = false;
  start = 0;
  for (;;) {
    const std::size_t dot = out.find('.', start);
    const std::string label = out.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    std::u32string unicode;
    if (label.size() >= 4 && label.compare(0, 4, "xn--") == 0) {
      auto decoded = punycode_decode(std::string_view(label).substr(4));
      if (!decoded || !valid_unicode_label(*decoded, label)) return std::nullopt;
      unicode = std::move(*decoded);
    } else {
      unicode.assign(label.begin(), label.end());
    }
    bidi_name = bidi_name || has_right_to_left(unicode);
    labels.push_back(std::move(unicode));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (bidi_name) {
    for (const auto& label : labels) {
      if (!passes_bidi_rule(label)) return std::nullopt;
    }
  }
  return out;
}

}  // namespace webshell::url::detail
