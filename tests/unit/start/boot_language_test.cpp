/*
 * Tests how the boot language is looked up by running `reg`, with a shell script of that name put
 * first on PATH. A test stores answers as files beside the script, calls read(), then compares the
 * returned language and, in several tests, the script's call log. The script finds its files
 * through its own path, so the fixture's folder is all that test and child process share. The
 * number parser is also tested directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "main/boot_language.hpp"
#include "main/process.hpp"
#include "node_eval.hpp"

namespace {

using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A stand-in `reg` on PATH: prints the answer file of the maker named in the key (if any) on
// standard output, some noise on standard error, and records each call's arguments.
class BootLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The maker is cut out of the second argument: HKCU\Software\first\Quenth loses its prefix,
    // then everything from the next backslash on, which leaves "first" and selects out-first. The
    // call is logged before the answer is looked up, so failing calls are counted too. Mode 0755
    // is needed for the script to be run from PATH.
    write_file(dir_.path() / "reg",
               "#!/bin/sh\n"
               "D=\"$(dirname \"$0\")\"\n"
               "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$D/calls\"\n"
               "printf ' stdin=%s\\n' \"$(readlink /proc/$$/fd/0)\" >> \"$D/calls\"\n"
               "maker=${2#HKCU\\\\Software\\\\}; maker=${maker%%\\\\*}\n"
               "if [ -f \"$D/noise\" ]; then head -c 300000 /dev/zero | tr '\\0' x >&2; fi\n"
               "echo 'ERROR: stand-in' >&2\n"
               "if [ -f \"$D/out-$maker\" ]; then cat \"$D/out-$maker\"; else exit 1; fi\n",
               0755);
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    // The new PATH keeps /usr/bin and /bin, where the script finds tools such as dirname and cat.
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir_.path().string() + ":/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void answer(const std::string& maker, const std::string& output) {
    write_file(dir_.path() / ("out-" + maker), output);
  }
  std::string calls() { return read_file(dir_.path() / "calls"); }
  std::string read() { return kavet::read_boot_language(std::string("first"), "io.second.desktop.quenth", std::string("Quenth")); }

  // The key line says "first" even when the text serves as the second maker's answer; only the
  // last token, the value, varies between cases.
  static std::string reg_output(const std::string& value) {
    return "\r\nHKEY_CURRENT_USER\\Software\\first\\Quenth\r\n    Installer Language    REG_SZ    " + value +
           "\r\n\r\n";
  }

  TempDir dir_;
  std::string old_path_;
};

TEST_F(BootLanguage, PassesTheQueryArgumentsWithEmptyStdin) {
  answer("first", reg_output("1065"));
  EXPECT_EQ(read(), "fa");
  EXPECT_EQ(calls(), "[query][HKCU\\Software\\first\\Quenth][/v][Installer Language] stdin=/dev/null\n");
}

TEST_F(BootLanguage, ReadsTheLastTokenOfEachCandidate) {
  struct Case {
    // Both are asked with the same value name; `runs` is how many times reg must have been started
    // in total.
    std::optional<std::string> first, second;  // outputs; none: reg prints nothing and fails
    std::string language;
    int runs;
  };
  // The 32-bit limit decides between stopping and going on: 4294967295 still parses, so the scan
  // ends after one run with no language, while 4294967296 does not parse and the second candidate
  // is asked.
  const std::vector<Case> cases = {
      {reg_output("1065"), {}, "fa", 1},                 // 0x429
      {reg_output("1033"), {}, "en", 1},                 // 0x409
      {reg_output("1025"), {}, "ar", 1},                 // 0x401
      {reg_output("+1065"), {}, "fa", 1},
      {"1065\xe3\x80\x80", {}, "fa", 1},                 // ideographic space is white space
      {"\xc2\xa0" "1033", {}, "en", 1},                  // so is NO-BREAK SPACE
      {reg_output("1031"), reg_output("1065"), "", 1},   // German: a number, so the scan stops
      {reg_output("4294967295"), reg_output("1065"), "", 1},
      {reg_output("10a5"), reg_output("1065"), "fa", 2}, // a letter: next candidate
      {reg_output("-1065"), reg_output("1033"), "en", 2},
      {reg_output("+"), reg_output("1033"), "en", 2},
      {reg_output("4294967296"), reg_output("1025"), "ar", 2},
      {"1065\xff", reg_output("1025"), "ar", 2},         // invalid UTF-8 is no digit
      {std::nullopt, reg_output("1025"), "ar", 2},
      {" \r\n\t", reg_output("1025"), "ar", 2},
      {std::nullopt, std::nullopt, "", 2},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    // The script appends to its log and answers stay on disk, so leftovers would falsify the next
    // case. Removing a file that does not exist is no error here.
    std::filesystem::remove(dir_.path() / "calls");
    std::filesystem::remove(dir_.path() / "out-first");
    std::filesystem::remove(dir_.path() / "out-second");
    if (c.first) answer("first", *c.first);
    if (c.second) answer("second", *c.second);
    EXPECT_EQ(read(), c.language);
    const std::string log = calls();
    // Each run of the script ends its log entry with one newline, so counting newlines counts
    // runs.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.runs) << log;
  }
}

TEST_F(BootLanguage, SecondCandidateIsTheMakerWordOfTheIdentifier) {
  answer("second", reg_output("1033"));
  // Without a first maker only "second", the part after the first dot, is left. Without a product
  // name the key ends in a backslash.
  EXPECT_EQ(kavet::read_boot_language(std::nullopt, "io.second.desktop.quenth", std::nullopt), "en");
  EXPECT_EQ(calls(), "[query][HKCU\\Software\\second\\][/v][Installer Language] stdin=/dev/null\n");
  EXPECT_EQ(kavet::boot_language_candidates(std::nullopt, "single"), std::vector<std::string>{});
  EXPECT_EQ(kavet::boot_language_candidates(std::string("V"), "io.k.d.q"), (std::vector<std::string>{"V", "k"}));
}

TEST_F(BootLanguage, ReadsBothStreamsWithoutBlocking) {
  // 300 kB of standard error fills any pipe buffer while standard output is still unread.
  write_file(dir_.path() / "noise", "");
  // The script writes the noise before this answer, so a caller reading standard output to its end
  // first would wait on a child that is itself stuck.
  answer("first", reg_output("1065"));
  EXPECT_EQ(read(), "fa");
}

TEST_F(BootLanguage, NoRegProgramGivesNoLanguage) {
  TempDir empty;
  ::setenv("PATH", empty.path().c_str(), 1);
  // The lookup turns a failed start into an empty language, while run_captured, called directly,
  // reports the system's error text.
  EXPECT_EQ(read(), "");
  std::string error;
  EXPECT_FALSE(kavet::run_captured({"reg", "query"}, &error));
  EXPECT_EQ(error, "No such file or directory");
}

TEST(BootLanguageParse, StrictUnsigned32) {
  EXPECT_EQ(kavet::parse_u32_strict("0"), 0u);
  EXPECT_EQ(kavet::parse_u32_strict("+7"), 7u);
  EXPECT_EQ(kavet::parse_u32_strict("4294967295"), 4294967295u);
  EXPECT_EQ(kavet::parse_u32_strict("00001065"), 1065u);
  // 4294967296 is one above the largest accepted value, and the twenty-digit number overflows 64
  // bits as well, which would expose a check made only after wrapping.
  for (const char* bad : {"", "+", "-", "-1", "++1", "4294967296", "99999999999999999999", " 1", "1 ", "1e3", "0x10"}) {
    EXPECT_FALSE(kavet::parse_u32_strict(bad)) << bad;
  }
}

}  // namespace
