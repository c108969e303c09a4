// Test helpers: a private temporary folder and running a script in Node.js.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/temp_dir.hpp"

namespace testing_support {

using TempDir = ::kavet::testing::TempDir;

void write_file(const std::filesystem::path& p, std::string_view content, int mode = 0644);
std::string read_file(const std::filesystem::path& p);

// Whether `node` is on PATH.
bool have_node();
// Runs `program` with node and returns its standard output; nullopt when node failed.
std::optional<std::string> run_node(const std::string& program);

// Lower-case hex of the bytes.
std::string hex(std::string_view bytes);

}  // namespace testing_support
