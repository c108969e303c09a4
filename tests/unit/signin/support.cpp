/*
 * Runs the outside parts the sign-in tests need: child processes, an HTTPS server in Node, a
 * one-shot plain HTTP listener and the desktop's keyring. The server is a child driven over two
 * pipes with one line of JSON for each command and one for each reply, so a command returns only
 * after the server has answered it. The keyring helpers reach the Secret Service through the gdbus
 * tool, which goes through the same process runner as the certificate script. Most failures to set
 * something up are thrown as exceptions, so a test stops there instead of failing later for an
 * unclear reason.
 */
#include "support.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace signin_shared_test {

// No value removes the variable, while an empty string sets it to empty; programs may treat the
// two differently.
void set_env(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace signin_shared_test

namespace signin_test {


void set_mtime_from_now(const fs::path& path, std::chrono::nanoseconds offset) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  // The sum is made in nanoseconds and split afterwards, so that an offset carries over into the
  // seconds. At 100.2 s with an offset of -0.5 s the total is 99.7 s: 99 seconds and 700,000,000
  // ns. Adding to the fields separately would leave a negative nanosecond part, which the system
  // call rejects.
  const long long total = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec + offset.count();
  struct timespec times[2];
  times[0].tv_sec = total / 1'000'000'000LL;
  times[0].tv_nsec = total % 1'000'000'000LL;
  times[1] = times[0];
  // With this flag a symbolic link gets the new time itself and its target is left alone.
  if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("utimensat failed: " + std::string(std::strerror(errno)));
  }
}

// Runs a program to its end and returns its exit code and both outputs. The environment changes
// are made in the child, so the test process keeps its own. Unless a program is named, argv must
// have a first entry, which is then looked up in PATH.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::optional<std::string>& program) {
  // Output goes to files and not to pipes: the parent only waits, and a child that filled a pipe
  // nobody reads would never finish.
  TempDir io;
  const fs::path out_path = io.path() / "out";
  const fs::path err_path = io.path() / "err";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    for (const auto& [name, value] : env) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The child leaves with _exit so that it runs none of the test process's exit handlers and
    // flushes none of its copied buffers. A failed exec gives the same 127, the shell's code for a
    // command that was not found.
    if (in < 0 || out < 0 || err < 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // exec finds the end of the list by this null pointer.
    args.push_back(nullptr);
    ::execvp(program ? program->c_str() : args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProcessResult result;
  // A child ended by a signal has no exit code and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

FixtureServer::FixtureServer() {
  const std::string make_ca = std::string(SIGNIN_TEST_DIR) + "/make-test-ca";
  // The certificates must exist before the fork, because the server gets their paths as arguments.
  const auto made = run_process({make_ca, certs_.path().string(), "panel.kavet.example"});
  if (made.exit_code != 0) throw std::runtime_error("make-test-ca failed: " + made.err);

  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these ends out of other programs started later. One that inherited the
  // writing end would hold the server's input open, and the server would not notice the destructor
  // closing it. The copies made by dup2 on 0 and 1 don't carry the flag, so the server keeps
  // those.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const std::string script = std::string(SIGNIN_TEST_DIR) + "/fixture-server.js";
  const std::string cert = (certs_.path() / "server.pem").string();
  const std::string key = (certs_.path() / "server-key.pem").string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    const char* args[] = {NODE_EXECUTABLE, script.c_str(), cert.c_str(), key.c_str(), nullptr};
    ::execv(NODE_EXECUTABLE, const_cast<char**>(args));
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  to_child_ = in_pipe[1];
  from_child_ = out_pipe[0];
  // The server's first line tells its port. Waiting for it here means no test can ask for the
  // origin before the port is known.
  const auto hello = nlohmann::json::parse(read_line());
  port_ = hello.at("port").get<int>();
}

FixtureServer::~FixtureServer() {
  if (to_child_ >= 0) ::close(to_child_);  // the server ends when its input closes
  if (from_child_ >= 0) ::close(from_child_);
  if (pid_ > 0) {
    int status = 0;
    // 200 rounds of 10 ms give the server about 2 s to end by itself before it is killed. Both
    // ways the child is reaped, so no zombie stays behind.
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      ::usleep(10'000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
}

// A read may bring part of a line or more than one, so whatever follows the newline stays in the
// buffer for the next call. End of input before a full line means the server is gone, and that
// throws.
std::string FixtureServer::read_line() {
  for (;;) {
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[4096];
    const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("the fixture server stopped");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Replies carry no id and are matched by order alone, so each command must read its own even when
// the caller ignores it; otherwise the next command would get it. A body with line breaks is fine,
// since JSON writes them as \n within the one line.
nlohmann::json FixtureServer::command(const nlohmann::json& cmd) {
  const std::string line = cmd.dump() + "\n";
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(to_child_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot reach the fixture server");
    // A pipe may take only part of a long command; the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return nlohmann::json::parse(read_line());
}

void FixtureServer::route(const std::string& path, int status, const std::string& body, nlohmann::json headers) {
  command({{"cmd", "route"}, {"path", path}, {"status", status}, {"body", body}, {"headers", headers}});
}

void FixtureServer::route_json(const std::string& path, int status, const nlohmann::json& body) {
  route(path, status, body.dump());
}

void FixtureServer::hang(const std::string& path) { command({{"cmd", "route"}, {"path", path}, {"hang", true}}); }

// The bytes travel inside a JSON string, so they must be valid UTF-8: dump() throws on anything
// else.
void FixtureServer::raw(const std::string& path, const std::string& bytes, bool stall) {
  command({{"cmd", "route"}, {"path", path}, {"raw", bytes}, {"then", stall ? "stall" : "close"}});
}

void FixtureServer::big(const std::string& path, std::size_t size) {
  command({{"cmd", "route"}, {"path", path}, {"big", size}});
}

nlohmann::json FixtureServer::requests() { return command({{"cmd", "requests"}}); }

void FixtureServer::clear() { command({{"cmd", "clear"}}); }

// Listening starts in the constructor, so a client can connect and send before request() is
// called; the kernel keeps the connection waiting until then.
RawHttpCapture::RawHttpCapture(std::string reply) : reply_(std::move(reply)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  // The address was bound with port 0, so the number the system picked has to be read back.
  port_ = ntohs(addr.sin_port);
}

RawHttpCapture::~RawHttpCapture() {
  if (listener_ >= 0) ::close(listener_);
}

// Serves one connection and blocks until it comes. A client that closes early ends the loop, and
// what arrived so far is returned.
std::string RawHttpCapture::request() {
  const int conn = ::accept(listener_, nullptr, nullptr);
  if (conn < 0) return {};
  std::string data;
  char buf[4096];
  std::size_t want = std::string::npos;
  while (want == std::string::npos || data.size() < want) {
    const ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0) break;
    data.append(buf, static_cast<std::size_t>(n));
    if (want == std::string::npos) {
      const auto end = data.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      std::size_t body = 0;
      const auto cl = data.find("Content-Length: ");
      if (cl != std::string::npos && cl < end) body = std::stoul(data.substr(cl + 16));
      // The total is known once the blank line is in: with the header end at 100 and a
      // Content-Length of 20, reading stops at 100 + 4 + 20 = 124 bytes. Waiting for the
      // connection to close instead could hang, as the client keeps it open for the reply. The
      // header name is matched in exactly this spelling, and without it the body counts as empty.
      want = end + 4 + body;
    }
  }
  (void)!::write(conn, reply_.data(), reply_.size());
  ::close(conn);
  return data;
}

int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  ::close(fd);  // bound but never listened on, then closed: connections are refused
  return port;
}

namespace {

// Calls a method on the session bus and returns the printed reply, which the callers below take
// apart as text.
ProcessResult gdbus(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gdbus", "call", "--session"};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto r = run_process(argv);
  if (r.exit_code != 0) throw std::runtime_error("gdbus call failed: " + r.err);
  return r;
}

}  // namespace

void lock_keyring() {
  const auto alias = gdbus({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                            "--method", "org.freedesktop.Secret.Service.ReadAlias", "default"});
  // "(objectpath '/org/freedesktop/secrets/collection/login',)"
  const auto a = alias.out.find('\''), b = alias.out.rfind('\'');
  if (a == std::string::npos || b <= a) throw std::runtime_error("no default collection: " + alias.out);
  const std::string path = alias.out.substr(a + 1, b - a - 1);
  gdbus({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets", "--method",
         "org.freedesktop.Secret.Service.Lock", "['" + path + "']"});
}

bool keyring_has_locked_entry() {
  const auto r = gdbus({"--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                        "--method", "org.freedesktop.Secret.Service.SearchItems",
                        "{'service': 'io.kavet.desktop.signin', 'user': 'shared'}"});
  // "(@ao [], [objectpath '/org/.../1'])": the second list holds the locked items.
  const auto comma = r.out.find("], ");
  return comma != std::string::npos && r.out.find("objectpath", comma) != std::string::npos;
}

PausedKeyring::PausedKeyring() {
  const auto r = gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.secrets"});
  // "(uint32 1234,)"
  const auto at = r.out.find("uint32 ");
  if (at == std::string::npos) throw std::runtime_error("no keyring process: " + r.out);
  // Skips the seven characters of "uint32 "; stoi then stops at the comma, so "1234,)" gives 1234.
  pid_ = std::stoi(r.out.substr(at + 7));
  // A stopped process keeps its bus name and its connection, so calls to it get neither an answer
  // nor an error and wait until their own time limit. Killing it would make them fail at once
  // instead.
  if (::kill(pid_, SIGSTOP) != 0) throw std::runtime_error("cannot stop the keyring");
}

PausedKeyring::~PausedKeyring() {
  // Without this the keyring would stay stopped, and whoever used it next would wait as well.
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace signin_test
