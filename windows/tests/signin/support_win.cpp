/*
 * Gives the sign-in tests their contact with Windows: scratch folders, environment changes, child
 * processes and a socket to the fixture. A child run merges the caller's overrides into our
 * environment, quotes the arguments into one command line, sends both output streams to files in a
 * scratch folder and reads them once the child has ended. The fixture object keeps one control
 * connection, on which JSON commands and replies take turns, one line each.
 */
#include "support_win.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace signin_shared_test {

// An empty value acts like nullopt here. run_process differs: it passes an empty value on as
// "NAME=".
void set_env(const std::string& name, const std::optional<std::string>& value) {
  _putenv_s(name.c_str(), value ? value->c_str() : "");  // empty removes it
}

}  // namespace signin_shared_test

namespace signin_win_test {
namespace {

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  // The first call measures, the second converts. Passing the length keeps a terminator out of n,
  // but a length of zero would make the call fail, hence the early return.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// One argument quoted by the rules CommandLineToArgvW and the C runtime read back.
std::wstring quote(const std::wstring& arg) {
  // An empty argument still gets quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    // Backslashes are special only before a quote, so a run is counted and written once the next
    // character is known.
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: two read back as the backslash, the
    // third escapes the quote.
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

// Windows ignores case in variable names, so an override of PATH must replace an inherited Path
// instead of adding a second entry.
struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};

// The TRUE marks the handle inheritable; without it the child could not use it as a standard
// stream.
HANDLE inheritable_file(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Must run before the first socket call. Both Fixture and closed_port call it, and call_once makes
// the repeat harmless.
void winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  // CreateDirectoryW fails if the name exists, so success means this object made the folder. The
  // counter gives each attempt a new name.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::path(base) / (L"kavet-signin-wtest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(GetTickCount64()));
    if (CreateDirectoryW(p.c_str(), nullptr)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

// The error_code overload keeps a failed removal, such as of a file still open, from throwing out
// of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void set_mtime_from_now(const fs::path& path, std::chrono::nanoseconds offset) {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // FILETIME counts 100 ns ticks: an offset of -1 s is -1,000,000,000 ns, or -10,000,000 ticks.
  const long long ticks = static_cast<long long>((static_cast<unsigned long long>(now.dwHighDateTime) << 32) |
                                                 now.dwLowDateTime) +
                          offset.count() / 100;
  FILETIME when{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  // FILE_FLAG_BACKUP_SEMANTICS lets this open folders as well as files.
  HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path.string());
  const BOOL ok = SetFileTime(h, nullptr, nullptr, &when);
  CloseHandle(h);
  if (!ok) throw std::runtime_error("SetFileTime failed");
}

ProcessResult run_process(const fs::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::wstring, std::wstring, NoCase> vars;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
      const std::wstring entry(p);
      // For "=C:=C:\dir" the search from 1 finds the second '=', giving the name "=C:" and the
      // value "C:\dir".
      const auto eq = entry.find(L'=', 1);  // names like "=C:" start with '='
      if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) {
    if (value) vars[wide(name)] = wide(*value);
    else vars.erase(wide(name));
  }
  std::wstring block;
  // Each entry ends in a NUL, and one more NUL ends the block.
  for (const auto& [name, value] : vars) block += name + L"=" + value + L'\0';
  block += L'\0';

  std::wstring command = quote(program.wstring());
  for (const auto& a : args) command += L" " + quote(wide(a));

  // Output goes to files, not pipes, so a child that prints a lot cannot block on a full pipe
  // while we only wait. The folder goes away on return, after both files are read.
  TempDir io;
  const fs::path out_path = io.path() / "out";
  const fs::path err_path = io.path() / "err";
  HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, so it gets the string's own buffer. The Unicode
  // flag is needed because the block holds wide characters.
  const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  // There is no timeout: a child that never exits holds up the test.
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  ProcessResult result;
  // Codes above INT_MAX turn negative: 0xC0000005 is reported as -1073741819.
  result.exit_code = static_cast<int>(code);
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  return result;
}

bool Fixture::available() {
  const char* ports = std::getenv("KAVET_TEST_FIXTURE");
  return ports && *ports;
}

Fixture::Fixture() {
  if (!available()) throw std::runtime_error("no fixture: run this test through with-fixture");
  ports_ = nlohmann::json::parse(std::getenv("KAVET_TEST_FIXTURE"));

  winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<u_short>(port("control")));
  if (s == INVALID_SOCKET || ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot reach the fixture's control port");
  }
  socket_ = s;
  command({{"cmd", "clear"}});
}

Fixture::~Fixture() {
  if (socket_ != ~0ull) closesocket(static_cast<SOCKET>(socket_));
}

// Sends one command and waits for its reply. dump() escapes line breaks inside strings, so the
// added one is the only one in the message.
nlohmann::json Fixture::command(const nlohmann::json& cmd) {
  const std::string line = cmd.dump() + "\n";
  if (::send(static_cast<SOCKET>(socket_), line.data(), static_cast<int>(line.size()), 0) !=
      static_cast<int>(line.size())) {
    throw std::runtime_error("cannot reach the fixture");
  }
  for (;;) {
    // A reply may come in pieces, so the buffer is searched before each recv, and bytes after the
    // line break stay for the next call.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string reply = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return nlohmann::json::parse(reply);
    }
    char chunk[4096];
    const int n = ::recv(static_cast<SOCKET>(socket_), chunk, sizeof chunk, 0);
    if (n <= 0) throw std::runtime_error("the fixture stopped");
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Fixture::route(const std::string& path, int status, const std::string& body, nlohmann::json headers) {
  command({{"cmd", "route"}, {"path", path}, {"status", status}, {"body", body}, {"headers", headers}});
}

void Fixture::route_json(const std::string& path, int status, const nlohmann::json& body) {
  route(path, status, body.dump());
}

void Fixture::hang(const std::string& path) { command({{"cmd", "route"}, {"path", path}, {"hang", true}}); }

// The bytes travel as a JSON string, so they must be valid UTF-8; dump() throws on anything else.
void Fixture::raw_then_close(const std::string& path, const std::string& bytes) {
  command({{"cmd", "route"}, {"path", path}, {"raw", bytes}, {"then", "close"}});
}

nlohmann::json Fixture::requests() { return command({{"cmd", "requests"}}); }

int closed_port() {
  winsock();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // The port stays 0, so bind lets the system pick a free one, which getsockname then reports.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  closesocket(s);
  return port;
}

}  // namespace signin_win_test
