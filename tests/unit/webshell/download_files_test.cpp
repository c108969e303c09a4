#include "download_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "../common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace webshell::detail;

std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(DownloadFiles, FolderFromTheEnvironment) {
  std::map<std::string, const char*> env;
  auto lookup = [&](const char* n) -> const char* { return env.count(n) ? env[n] : nullptr; };
  env = {{"XDG_DOWNLOAD_DIR", "/data/dl"}, {"HOME", "/home/u"}};
  EXPECT_EQ(download_folder(lookup), "/data/dl");
  env = {{"XDG_DOWNLOAD_DIR", ""}, {"HOME", "/home/u"}};
  EXPECT_EQ(download_folder(lookup), "/home/u/Downloads");
  env = {{"HOME", "/home/u"}};
  EXPECT_EQ(download_folder(lookup), "/home/u/Downloads");
}

TEST(DownloadFiles, SafeNames) {
  for (auto [in, out] : std::map<std::string, std::string>{{"report.bin", "report.bin"},
                                                           {"../../.bashrc", ".bashrc"},
                                                           {"a/b/c.txt", "c.txt"},
                                                           {"x\ny\t.desktop", "xy.desktop"},
                                                           {"  spaced  ", "spaced"},
                                                           {"..", "download"},
                                                           {".", "download"},
                                                           {"", "download"},
                                                           {"dir/", "download"},
                                                           {"گزارش.pdf", "گزارش.pdf"}})
    EXPECT_EQ(safe_file_name(in), out) << in;
}

TEST(DownloadFiles, NumberedNames) {
  EXPECT_EQ(numbered_name("report.bin", 0), "report.bin");
  EXPECT_EQ(numbered_name("report.bin", 1), "report (1).bin");
  EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name(".bashrc", 1), ".bashrc (1)");
}

// The temporary file is a new one of ours in the (created) folder; finishing never replaces
// what is there, and numbers on past every name taken.
TEST(DownloadFiles, ReserveAndMoveNeverReplace) {
  kavet::testing::TempDir tmp;
  fs::path dir = tmp.path() / "deep" / "Downloads";
  write(tmp.path() / "outside", "x");

  for (int round = 0; round < 3; ++round) {
    auto temporary = reserve_temporary(dir.string(), "report.bin");
    ASSERT_TRUE(temporary) << temporary.error();
    EXPECT_EQ(fs::path(*temporary).parent_path(), dir);
    EXPECT_EQ(fs::file_size(*temporary), 0u);
    write(*temporary, "round " + std::to_string(round));
    auto saved = move_into_place(*temporary, dir.string(), "report.bin");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (dir / numbered_name("report.bin", round)).string());
  }
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"report.bin", "report (1).bin", "report (2).bin"}));
  EXPECT_EQ(read(dir / "report.bin"), "round 0");
  EXPECT_EQ(read(dir / "report (2).bin"), "round 2");
}

TEST(DownloadFiles, AnExistingNameOfAnyKindIsSkipped) {
  kavet::testing::TempDir tmp;
  fs::path dir = tmp.path();
  write(dir / "target", "the user's");
  fs::create_directory(dir / "r.bin");                 // a folder
  fs::create_symlink(dir / "target", dir / "r (1).bin");  // a link to the user's file
  fs::create_symlink(dir / "missing", dir / "r (2).bin");  // a dangling link
  auto temporary = reserve_temporary(dir.string(), "r.bin");
  ASSERT_TRUE(temporary);
  write(*temporary, "new");
  auto saved = move_into_place(*temporary, dir.string(), "r.bin");
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, (dir / "r (3).bin").string());
  EXPECT_EQ(read(dir / "target"), "the user's");
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(DownloadFiles, FailuresLeaveNothing) {
  kavet::testing::TempDir tmp;
  fs::path dir = tmp.path() / "dl";
  auto temporary = reserve_temporary(dir.string(), "f.bin");
  ASSERT_TRUE(temporary);
  discard_temporary(*temporary);
  EXPECT_TRUE(names_in(dir).empty());
  discard_temporary(*temporary);  // already gone: fine

  // A final name the folder cannot take: the temporary file goes too.
  temporary = reserve_temporary(dir.string(), "g.bin");
  ASSERT_TRUE(temporary);
  auto saved = move_into_place(*temporary, (tmp.path() / "no-such-folder").string(), "g.bin");
  EXPECT_FALSE(saved);
  EXPECT_TRUE(names_in(dir).empty());

  // A folder that cannot be made is an error, not a file elsewhere.
  write(tmp.path() / "plain", "x");
  EXPECT_FALSE(reserve_temporary((tmp.path() / "plain" / "sub").string(), "h.bin"));
}

}  // namespace
