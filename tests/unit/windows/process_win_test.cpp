// Starting children on Windows: the command-line quoting, the captured run, the wide
// arguments as the child reads them.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "main/command_line_win.hpp"
#include "main/process.hpp"
#include "main/process_args.hpp"
#include "main/wide_win.hpp"
#include "support_win.hpp"

namespace {

using kavet::win::command_line;
using kavet::win::quote_argument;

std::vector<std::wstring> split_like_the_runtime(const std::wstring& line) {
  int count = 0;
  LPWSTR* parts = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(parts, parts + count);
  LocalFree(parts);
  return out;
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"a b", L"\"a b\""},
      {L"C:\\dir\\file.exe", L"C:\\dir\\file.exe"},
      {L"C:\\my dir\\", L"\"C:\\my dir\\\\\""},
      {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
      {L"a\\\"b", L"\"a\\\\\\\"b\""},
      {L"tab\there", L"\"tab\there\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(quote_argument(argument), quoted) << kavet::win::to_utf8(argument);
}

TEST(WindowsCommandLine, TheRuntimeReadsEveryArgumentBack) {
  const std::vector<std::wstring> argv = {L"prog",        L"",          L" ",      L"a b",       L"\\",
                                          L"\\\\server",  L"x\\\"y",    L"\"",     L"end\\",     L"sp ace\\\\",
                                          L"\x06a9\x0648", L"/S",        L"a\\\\\"", L"\\\"\\\"", L"\t"};
  EXPECT_EQ(split_like_the_runtime(command_line(argv)), argv);
}

TEST(WindowsCommandLine, TheEmptyTitleReachesCmdAsTwoQuotes) {
  EXPECT_EQ(command_line({L"cmd", L"/C", L"start", L"", L"C:\\users\\me\\Temp\\kavet-update\\Setup.exe", L"/S",
                          L"/UPDATE", L"/R"}),
            L"cmd /C start \"\" C:\\users\\me\\Temp\\kavet-update\\Setup.exe /S /UPDATE /R");
}

TEST(WindowsProcess, CapturedRunReadsBothStreamsAndTheExitCode) {
  auto run = kavet::run_captured({WIN_PROBE, "flood"});
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->out, "done");
  EXPECT_EQ(run->err.size(), 300000u);
  EXPECT_EQ(run->wait_status, 3);

  auto echo = kavet::run_captured({"cmd", "/c", "echo out& echo err 1>&2& exit 7"});
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->out, "out\r\n");
  EXPECT_NE(echo->err.find("err"), std::string::npos);
  EXPECT_EQ(echo->wait_status, 7);
}

TEST(WindowsProcess, AProgramNotOnPathIsAnErrorWithTheSystemsText) {
  std::string error;
  EXPECT_FALSE(kavet::run_captured({"kavet-no-such-program"}, &error).has_value());
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(kavet::spawn_process({"kavet-no-such-program"}).has_value());
}

// The child reads its wide command line back as the UTF-8 texts it was given.
TEST(WindowsProcess, ArgumentsArriveAsUnicodeTexts) {
  kavet::testing::WinTempDir dir;
  const std::string out = kavet::win::to_utf8((dir.path() / L"args.txt").wstring());
  const std::vector<std::string> args = {"args", out, "کوئنت", "a b", "", "x\"y\\", "--kavet-signin-state",
                                         "https://panel.kavet.example/app/quenth?q=\xD9\x81"};
  std::vector<std::string> argv{WIN_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  auto pid = kavet::spawn_process(argv);
  ASSERT_TRUE(pid.has_value()) << pid.error();
  auto status = kavet::wait_process(*pid);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::string expected = std::string(WIN_PROBE) + "\n";
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(kavet::testing::read_file(dir.path() / L"args.txt"), expected);
}

TEST(WindowsText, LoneSurrogatesAndBadBytesBecomeReplacementCharacters) {
  EXPECT_EQ(kavet::win::to_utf8(std::wstring(L"a\xD800z")), "a\xEF\xBF\xBDz");
  EXPECT_EQ(kavet::win::to_utf8(std::wstring(L"\xD83D\xDE00")), "\xF0\x9F\x98\x80");
  EXPECT_EQ(kavet::win::to_wide("a\xFFz"), std::wstring(L"a\xFFFDz"));
  EXPECT_EQ(kavet::win::to_wide("\xF0\x9F\x98\x80"), std::wstring(L"\xD83D\xDE00"));
}

}  // namespace
