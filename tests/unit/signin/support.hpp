// Helpers for the sign-in tests: private temporary folders, environment overrides, child
// processes with captured output, and the loopback HTTPS fixture server.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/temp_dir.hpp"
#include "support_common.hpp"

namespace signin_test {

namespace fs = std::filesystem;

// Signin tests' temp folders carry their own prefix.
class TempDir : public ::kavet::testing::TempDir {
 public:
  TempDir() : ::kavet::testing::TempDir("kavet-signin-test.") {}
};

using signin_shared_test::ScopedEnv;

using signin_shared_test::read_file;
using signin_shared_test::write_file;

// Sets a file's modification time to now + offset (without following links).
void set_mtime_from_now(const fs::path& path, std::chrono::nanoseconds offset);

using signin_shared_test::ProcessResult;

// Runs argv[0] (looked up on PATH), or program with argv as its argument list, with the given
// environment changes on top of ours.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::optional<std::string>& program = std::nullopt);

// The loopback HTTPS fixture (fixture-server.js under Node) with a throwaway CA.
class FixtureServer {
 public:
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  fs::path ca_file() const { return certs_.path() / "ca.pem"; }
  int port() const { return port_; }

  void route(const std::string& path, int status, const std::string& body,
             nlohmann::json headers = {{"Content-Type", "application/json"}});
  void route_json(const std::string& path, int status, const nlohmann::json& body);
  void hang(const std::string& path);
  // The bytes as the whole reply, then the connection closed (or, with stall, kept silent).
  void raw(const std::string& path, const std::string& bytes, bool stall = false);
  // A 200 JSON reply {"ticket":"aaa..."} of exactly `size` bytes.
  void big(const std::string& path, std::size_t size);
  nlohmann::json requests();
  void clear();

 private:
  nlohmann::json command(const nlohmann::json& cmd);
  std::string read_line();

  TempDir certs_;
  int pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  int port_ = 0;
};

// A plain-HTTP loopback listener that captures the bytes of one request exactly as sent and
// answers it with a fixed reply.
class RawHttpCapture {
 public:
  explicit RawHttpCapture(std::string reply = "HTTP/1.1 500 Nope\r\nContent-Length: 0\r\n\r\n");
  ~RawHttpCapture();
  RawHttpCapture(const RawHttpCapture&) = delete;
  RawHttpCapture& operator=(const RawHttpCapture&) = delete;
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Waits for the one request and gives its bytes (head and body).
  std::string request();

 private:
  int listener_ = -1;
  int port_ = 0;
  std::string reply_;
};

// The private keyring of this test's D-Bus session (with-keyring), driven over D-Bus.
// Locks the default collection, as a screen lock or the user would; no prompt can unlock it
// again here, so it stays locked for the rest of the test process.
void lock_keyring();
// True when the keyring holds a locked item of the shared sign-in entry.
bool keyring_has_locked_entry();

// Stops the Secret Service process (SIGSTOP) for its lifetime: calls to it then get no
// answer, as from a daemon that hangs.
class PausedKeyring {
 public:
  PausedKeyring();
  ~PausedKeyring();
  PausedKeyring(const PausedKeyring&) = delete;
  PausedKeyring& operator=(const PausedKeyring&) = delete;

 private:
  int pid_ = -1;
};

// A loopback port with nothing listening on it.
int closed_port();

}  // namespace signin_test
