// The window title by the user's interface language, and the Linux reading of that language.
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "main/start.hpp"
#include "main/ui_language.hpp"

namespace kavet {

namespace {

bool is_none_locale(std::string_view value) {
  // "C.UTF-8" and "POSIX@x" are the C locale too; only the language part matters.
  auto end = value.find_first_of(".@");
  std::string_view lang = value.substr(0, end);
  return lang.empty() || lang == "C" || lang == "POSIX";
}

// Windows primary language identifiers (winnt.h LANG_*), keyed by ISO 639 code.
constexpr std::pair<std::string_view, std::uint16_t> kPrimaryLanguages[] = {
    {"af", 0x36},  {"am", 0x5e},  {"ar", 0x01},  {"as", 0x4d},  {"az", 0x2c},  {"ba", 0x6d},
    {"be", 0x23},  {"bg", 0x02},  {"bn", 0x45},  {"bo", 0x51},  {"br", 0x7e},  {"bs", 0x1a},
    {"ca", 0x03},  {"ckb", 0x92}, {"co", 0x83},  {"cs", 0x05},  {"cy", 0x52},  {"da", 0x06},
    {"de", 0x07},  {"dsb", 0x2e}, {"dv", 0x65},  {"el", 0x08},  {"en", 0x09},  {"es", 0x0a},
    {"et", 0x25},  {"eu", 0x2d},  {"fa", 0x29},  {"ff", 0x67},  {"fi", 0x0b},  {"fil", 0x64},
    {"fo", 0x38},  {"fr", 0x0c},  {"fy", 0x62},  {"ga", 0x3c},  {"gd", 0x91},  {"gl", 0x56},
    {"gsw", 0x84}, {"gu", 0x47},  {"ha", 0x68},  {"he", 0x0d},  {"hi", 0x39},  {"hr", 0x1a},
    {"hsb", 0x2e}, {"hu", 0x0e},  {"hy", 0x2b},  {"id", 0x21},  {"ig", 0x70},  {"ii", 0x78},
    {"is", 0x0f},  {"it", 0x10},  {"iu", 0x5d},  {"ja", 0x11},  {"ka", 0x37},  {"kk", 0x3f},
    {"kl", 0x6f},  {"km", 0x53},  {"kn", 0x4b},  {"ko", 0x12},  {"kok", 0x57}, {"ku", 0x92},
    {"ky", 0x40},  {"lb", 0x6e},  {"lo", 0x54},  {"lt", 0x27},  {"lv", 0x26},  {"mi", 0x81},
    {"mk", 0x2f},  {"ml", 0x4c},  {"mn", 0x50},  {"mr", 0x4e},  {"ms", 0x3e},  {"mt", 0x3a},
    {"nb", 0x14},  {"ne", 0x61},  {"nl", 0x13},  {"nn", 0x14},  {"no", 0x14},  {"nso", 0x6c},
    {"oc", 0x82},  {"or", 0x48},  {"pa", 0x46},  {"pl", 0x15},  {"prs", 0x8c}, {"ps", 0x63},
    {"pt", 0x16},  {"qu", 0x6b},  {"rm", 0x17},  {"ro", 0x18},  {"ru", 0x19},  {"rw", 0x87},
    {"sa", 0x4f},  {"sah", 0x85}, {"sd", 0x59},  {"se", 0x3b},  {"si", 0x5b},  {"sk", 0x1b},
    {"sl", 0x24},  {"sq", 0x1c},  {"sr", 0x1a},  {"sv", 0x1d},  {"sw", 0x41},  {"syr", 0x5a},
    {"ta", 0x49},  {"te", 0x4a},  {"tg", 0x28},  {"th", 0x1e},  {"tk", 0x42},  {"tl", 0x64},
    {"tn", 0x32},  {"tr", 0x1f},  {"tt", 0x44},  {"ug", 0x80},  {"uk", 0x22},  {"ur", 0x20},
    {"uz", 0x43},  {"vi", 0x2a},  {"wo", 0x88},  {"xh", 0x34},  {"yo", 0x6a},  {"zh", 0x04},
    {"zu", 0x35},
};

constexpr std::uint16_t kSublangDefault = 0x01;

}  // namespace

std::string ui_locale(const EnvLookup& getenv) {
  if (const char* language = getenv("LANGUAGE")) {
    // The first non-empty entry of the colon-separated list.
    std::string_view list(language);
    while (!list.empty() && list.front() == ':') list.remove_prefix(1);
    std::string_view first = list.substr(0, list.find(':'));
    if (!is_none_locale(first)) return std::string(first);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (value && !is_none_locale(value)) return value;
  }
  return {};
}

std::uint16_t windows_language_id(std::string_view locale) {
  std::string lang(locale.substr(0, locale.find_first_of("_-.@")));
  std::transform(lang.begin(), lang.end(), lang.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  for (const auto& [code, primary] : kPrimaryLanguages) {
    if (code == lang) return std::uint16_t(primary | (kSublangDefault << 10));
  }
  return 0;
}

std::string title_for_language_id(std::uint32_t id) {
  return (id & 0x3FF) == 0x29 ? std::string("کوئنت") : std::string("Quenth");
}

std::string window_title(const EnvLookup& getenv) {
  return title_for_language_id(windows_language_id(ui_locale(getenv)));
}

std::string window_title() { return title_for_language_id(user_ui_language()); }

}  // namespace kavet
