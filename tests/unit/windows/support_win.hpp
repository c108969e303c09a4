// Helpers of the Windows tests: a fresh folder in the temporary folder, file reading and
// writing by wide path, and waiting for a file to appear.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace kavet::testing {

class WinTempDir {
 public:
  explicit WinTempDir(const std::wstring& prefix = L"kavet-test-") {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = std::filesystem::temp_directory_path() / (prefix + std::to_wstring(random()));
      if (CreateDirectoryW(candidate.c_str(), nullptr)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no temporary folder");
  }
  ~WinTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  WinTempDir(const WinTempDir&) = delete;
  WinTempDir& operator=(const WinTempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Polls until the file exists (the deadline only bounds a broken run).
inline bool wait_for_file(const std::filesystem::path& path, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The stand-in program of the Windows tests (WIN_PROBE: its path on the prefix's Z: drive).
inline std::filesystem::path probe_path() { return std::filesystem::path(WIN_PROBE); }

}  // namespace kavet::testing
