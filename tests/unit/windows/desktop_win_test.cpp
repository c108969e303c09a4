// kavet-desktop.exe without a one-shot switch: the Windows build has no main window, so it
// says so and fails, whatever else it is given.
#include <gtest/gtest.h>

#include "main/process.hpp"

namespace {

TEST(DesktopOnWindows, WithoutAOneShotSwitchItReportsThatThereIsNoWindow) {
  for (std::vector<std::string> args : {std::vector<std::string>{},
                                        {"https://panel.kavet.example/app/quenth"},
                                        {"--kavet-signout=1", "--KAVET-SIGNIN-STATE", "--kavet-signin"}}) {
    std::vector<std::string> argv{KAVET_DESKTOP_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = kavet::run_captured(argv);
    ASSERT_TRUE(run.has_value());
    EXPECT_NE(run->wait_status, 0);
    EXPECT_EQ(run->out, "");
    EXPECT_NE(run->err.find("this Windows build has no main window"), std::string::npos) << run->err;
  }
}

}  // namespace
