// Helpers for the sign-in tests under Wine: temporary folders, environment overrides, child
// processes with captured output, file times, and the HTTPS fixture that with-fixture starts
// on the host.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support_common.hpp"

namespace signin_win_test {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with its contents at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

using signin_shared_test::ScopedEnv;

using signin_shared_test::read_file;
using signin_shared_test::write_file;

// Sets a file's modification time to now + offset.
void set_mtime_from_now(const fs::path& path, std::chrono::nanoseconds offset);

using signin_shared_test::ProcessResult;

// Runs the program with the arguments (quoted by the Windows rules) and the environment
// changes on top of ours, without a console, and waits for it.
ProcessResult run_process(const fs::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env = {});

// The fixture server started by with-fixture, reached over its loopback control port. Its
// test CA is in the current user's root store (with-fixture --make-ca), so WinHTTP trusts it
// like any other.
class Fixture {
 public:
  Fixture();
  ~Fixture();
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  static bool available();
  std::string origin() const { return "https://localhost:" + std::to_string(port("port")); }
  std::string origin_of(const char* raw_listener) const {
    return "https://localhost:" + std::to_string(port(raw_listener));
  }

  void route(const std::string& path, int status, const std::string& body,
             nlohmann::json headers = {{"Content-Type", "application/json"}});
  void route_json(const std::string& path, int status, const nlohmann::json& body);
  void hang(const std::string& path);
  // Answers requests to the path with these bytes as the whole reply, then closes.
  void raw_then_close(const std::string& path, const std::string& bytes);
  nlohmann::json requests();

 private:
  int port(const char* name) const { return ports_.at(name).get<int>(); }
  nlohmann::json command(const nlohmann::json& cmd);

  nlohmann::json ports_;
  unsigned long long socket_ = ~0ull;
  std::string buffer_;
};

// A loopback port with nothing listening on it.
int closed_port();

}  // namespace signin_win_test
