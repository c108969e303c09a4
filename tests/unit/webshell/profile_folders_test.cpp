#include "profile_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "../common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// The profile folder ends 0700 whatever it was; parents it had to make are left to the umask.
TEST(ProfileFolders, PrivateWhateverItWas) {
  kavet::testing::TempDir tmp;
  struct Case {
    const char* what;
    int existing_mode;  // -1: not there yet
  };
  for (const Case& c : {Case{"missing, parents too", -1}, Case{"made 0755 by an earlier run", 0755},
                        Case{"open to all", 0777}, Case{"closed to its owner", 0500}, Case{"already private", 0700}}) {
    fs::path dir = tmp.path() / c.what / ".local" / "share" / "io.example.app";
    if (c.existing_mode >= 0) {
      fs::create_directories(dir);
      ::chmod(dir.c_str(), static_cast<mode_t>(c.existing_mode));
    }
    auto made = webshell::detail::make_private_folder(dir.string());
    ASSERT_TRUE(made) << c.what << ": " << made.error();
    EXPECT_EQ(mode_of(dir), 0700u) << c.what;
    EXPECT_TRUE(fs::is_directory(dir)) << c.what;
  }
}

TEST(ProfileFolders, AFileInTheWayIsAnError) {
  kavet::testing::TempDir tmp;
  fs::path file = tmp.path() / "data";
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  EXPECT_FALSE(webshell::detail::make_private_folder(file.string()));
  EXPECT_FALSE(webshell::detail::make_private_folder((file / "sub").string()));
}

}  // namespace
