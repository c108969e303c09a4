// The shared stand-ins for the framework's window and application, and a file writer for the
// private sign-in directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "common/fakes.hpp"

namespace kavet::signin_app_testing {

using kavet::testing::FakeApp;
using kavet::testing::FakeWindow;
using kavet::testing::ScopedEnv;
using kavet::testing::TempDir;

inline void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace kavet::signin_app_testing
