// The boot language from the real `reg` of the prefix, with the installer's value written by
// `reg add` first.
#include <gtest/gtest.h>

#include "main/boot_language.hpp"
#include "main/process.hpp"

namespace {

void reg_add(const std::string& maker, const std::string& type, const std::string& value) {
  auto run = kavet::run_captured({"reg", "add", "HKCU\\Software\\" + maker + "\\Quenth", "/v", "Installer Language",
                                  "/t", type, "/d", value, "/f"});
  ASSERT_TRUE(run.has_value());
  ASSERT_EQ(run->wait_status, 0) << run->out << run->err;
}

TEST(BootLanguageFromReg, MapsTheInstallersValue) {
  struct Case {
    const char* maker;
    const char* value;
    const char* language;
  };
  for (auto c : {Case{"KavetFa", "1065", "fa"}, Case{"KavetEn", "1033", "en"}, Case{"KavetAr", "1025", "ar"},
                 Case{"KavetDe", "1031", ""}}) {
    reg_add(c.maker, "REG_SZ", c.value);
    EXPECT_EQ(kavet::read_boot_language(std::nullopt, std::string("io.") + c.maker + ".desktop.quenth",
                                        std::string("Quenth")),
              c.language)
        << c.maker;
  }
}

TEST(BootLanguageFromReg, AMissingKeyOrAValueThatIsNoNumberGoesOnToTheNextCandidate) {
  reg_add("KavetSecond", "REG_SZ", "1065");
  EXPECT_EQ(kavet::read_boot_language(std::string("KavetNoSuchMaker"), "io.KavetSecond.desktop.quenth",
                                      std::string("Quenth")),
            "fa");
  // A DWORD value prints as 0x409, which is no decimal number.
  reg_add("KavetDword", "REG_DWORD", "1033");
  EXPECT_EQ(kavet::read_boot_language(std::string("KavetDword"), "io.KavetSecond.desktop.quenth",
                                      std::string("Quenth")),
            "fa");
  EXPECT_EQ(kavet::read_boot_language(std::string("KavetNoSuchMaker"), "io.KavetNoneEither.desktop.quenth",
                                      std::string("Quenth")),
            "");
}

TEST(BootLanguageFromReg, ANumberThatIsNoLanguageOfOursEndsTheScan) {
  reg_add("KavetGerman", "REG_SZ", "1031");
  reg_add("KavetLater", "REG_SZ", "1065");
  EXPECT_EQ(kavet::read_boot_language(std::string("KavetGerman"), "io.KavetLater.desktop.quenth",
                                      std::string("Quenth")),
            "");
}

}  // namespace
