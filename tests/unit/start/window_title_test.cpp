/*
 * Checks how the window title is chosen, from locale variables through a fake environment and from
 * Windows language identifiers. Persian as the deciding language gives the Persian title, and the
 * other languages tried give the English one.
 */
#include <gtest/gtest.h>

#include <map>

#include "main/start.hpp"

namespace {

using Env = std::map<std::string, std::string>;

kavet::EnvLookup lookup(const Env& env) {
  // The function refers to the caller's map and hands out pointers into it, so the map must
  // outlive it. An unset variable gives null, a variable set to nothing gives an empty string.
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

const std::string kPersian = "کوئنت";
const std::string kEnglish = "Quenth";

TEST(WindowTitle, FollowsTheInterfaceLanguage) {
  // The rows fix the precedence LANGUAGE, LC_ALL, LC_MESSAGES, LANG. Empty values and C locales
  // are passed over, but the first real language decides: "de:fa" gives English although fa
  // follows.
  const std::vector<std::pair<Env, std::string>> cases = {
      {{{"LANG", "fa_IR.UTF-8"}}, kPersian},
      {{{"LANG", "fa_AF"}}, kPersian},
      {{{"LANG", "fa"}}, kPersian},
      {{{"LANGUAGE", "fa:en"}, {"LANG", "en_US.UTF-8"}}, kPersian},
      {{{"LANGUAGE", ":fa_IR"}}, kPersian},
      {{{"LANGUAGE", "de:fa"}, {"LANG", "fa_IR.UTF-8"}}, kEnglish},
      {{{"LANGUAGE", ""}, {"LC_ALL", "fa_IR.UTF-8"}}, kPersian},
      {{{"LC_ALL", "C"}, {"LC_MESSAGES", "fa_IR.UTF-8"}}, kPersian},
      {{{"LC_ALL", "C.UTF-8"}, {"LANG", "fa_IR"}}, kPersian},
      {{{"LC_MESSAGES", "en_GB"}, {"LANG", "fa_IR"}}, kEnglish},
      {{{"LANG", "ar_EG.UTF-8"}}, kEnglish},
      {{{"LANG", "ps_AF"}}, kEnglish},
      {{{"LANG", "de_DE.UTF-8"}}, kEnglish},
      {{{"LANG", "en_US.UTF-8"}}, kEnglish},
      {{{"LANG", "C"}}, kEnglish},
      {{{"LANG", "POSIX"}}, kEnglish},
      {{}, kEnglish},
  };
  for (const auto& [env, title] : cases) {
    std::string trace;
    for (const auto& [k, v] : env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(kavet::window_title(lookup(env)), title);
  }
}

TEST(WindowTitle, MapsLanguageCodesToWindowsIdentifiers) {
  const std::vector<std::pair<std::string, std::uint16_t>> cases = {
      {"fa_IR.UTF-8", 0x0429}, {"FA-ir", 0x0429}, {"en_US", 0x0409}, {"ar", 0x0401},
      {"de_DE@euro", 0x0407},  {"ps_AF", 0x0463}, {"fr_CA", 0x040c}, {"zh_TW", 0x0404},
      {"prs", 0x048c},         {"xx_YY", 0},      {"", 0},
  };
  for (const auto& [locale, id] : cases) EXPECT_EQ(kavet::windows_language_id(locale), id) << locale;
}

TEST(WindowTitle, LooksOnlyAtThePrimaryLanguage) {
  // The low ten bits hold the primary language: 0x0429 and 0x0829 both give 0x29, while 0x048c
  // gives 0x8c.
  EXPECT_EQ(kavet::title_for_language_id(0x0429), kPersian);
  EXPECT_EQ(kavet::title_for_language_id(0x0829), kPersian);  // another sub-language
  EXPECT_EQ(kavet::title_for_language_id(0x048c), kEnglish);  // Dari is its own language
  EXPECT_EQ(kavet::title_for_language_id(0x0463), kEnglish);
  EXPECT_EQ(kavet::title_for_language_id(0x0401), kEnglish);
}

}  // namespace
