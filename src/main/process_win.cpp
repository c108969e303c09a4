// Windows: children start through CreateProcessW, always with CREATE_NO_WINDOW (a console
// program such as reg or cmd gets no console window; a windowed program is unaffected), with
// the command line quoted by the C runtime's rules. A child inherits exactly the handles given
// to it, never a pipe another thread is setting up at the same moment.
#include "main/process.hpp"

#include <windows.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

#include "main/command_line_win.hpp"
#include "main/wide_win.hpp"

namespace kavet {

namespace {

struct OwnedHandle {
  HANDLE h = nullptr;
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : h(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }
  void reset() {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = nullptr;
  }
  bool valid() const { return h && h != INVALID_HANDLE_VALUE; }
};

std::string last_error_text() { return win::error_text(GetLastError()); }

// Process handles of started children, by process id, until waited for or released.
std::mutex children_mutex;
std::map<pid_t, HANDLE> children;

HANDLE take_child(pid_t pid) {
  std::lock_guard lock(children_mutex);
  auto it = children.find(pid);
  if (it == children.end()) return nullptr;
  HANDLE h = it->second;
  children.erase(it);
  return h;
}

HANDLE open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

// An inheritable duplicate of one of our standard handles, or null when we have none.
HANDLE inheritable_std_handle(DWORD which) {
  HANDLE h = GetStdHandle(which);
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// Looks a bare program name up in PATH (with ".exe" added when it has no extension), as the
// Linux build does; the current folder is not searched first.
std::expected<std::wstring, std::string> find_program(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  const DWORD path_size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(path_size, L'\0');
  if (path_size) path.resize(GetEnvironmentVariableW(L"PATH", path.data(), path_size));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = SearchPathW(path.c_str(), name.c_str(), L".exe", DWORD(found.size()), found.data(), nullptr);
    if (n == 0) return std::unexpected(win::error_text(ERROR_FILE_NOT_FOUND));
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

// The child's standard handles when they are redirected; null members are left unset.
struct StdHandles {
  HANDLE in = nullptr;
  HANDLE out = nullptr;
  HANDLE err = nullptr;
};

std::expected<pid_t, std::string> create_child(const std::vector<std::string>& argv, bool search_path,
                                               const StdHandles* std_handles) {
  if (argv.empty()) return std::unexpected(win::error_text(ERROR_INVALID_PARAMETER));
  std::vector<std::wstring> wide;
  for (const auto& a : argv) wide.push_back(win::to_wide(a));
  std::wstring program = wide[0];
  if (search_path) {
    auto found = find_program(wide[0]);
    if (!found) return std::unexpected(found.error());
    program = *found;
  }
  std::wstring command = win::command_line(wide);

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  std::vector<HANDLE> inherited;
  if (std_handles) {
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = std_handles->in;
    info.StartupInfo.hStdOutput = std_handles->out;
    info.StartupInfo.hStdError = std_handles->err;
    for (HANDLE h : {std_handles->in, std_handles->out, std_handles->err}) {
      if (h && std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
    }
  }

  // Only the listed handles reach the child.
  std::vector<char> attribute_storage;
  LPPROC_THREAD_ATTRIBUTE_LIST attributes = nullptr;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(last_error_text());
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                   inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
      const std::string text = last_error_text();
      DeleteProcThreadAttributeList(attributes);
      return std::unexpected(text);
    }
    info.lpAttributeList = attributes;
  }

  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | (attributes ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, !inherited.empty(), flags,
                                 nullptr, nullptr, &info.StartupInfo, &pi);
  const DWORD error = GetLastError();
  if (attributes) DeleteProcThreadAttributeList(attributes);
  if (!ok) return std::unexpected(win::error_text(error));
  CloseHandle(pi.hThread);
  const auto pid = pid_t(pi.dwProcessId);
  std::lock_guard lock(children_mutex);
  children[pid] = pi.hProcess;
  return pid;
}

void drain(HANDLE pipe, std::string& sink) {
  char buffer[16384];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
}

}  // namespace

std::expected<pid_t, std::string> spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  // There are no descriptors to close here: a child inherits only the handles it is given.
  // Its standard streams are given explicitly, as CREATE_NO_WINDOW would otherwise leave a
  // console program with a console of its own.
  OwnedHandle in(inheritable_std_handle(STD_INPUT_HANDLE));
  OwnedHandle out, err;
  if (options.quiet_output) {
    out.h = open_null_device(GENERIC_WRITE);
    if (!out.valid()) return std::unexpected(last_error_text());
  } else {
    out.h = inheritable_std_handle(STD_OUTPUT_HANDLE);
    err.h = inheritable_std_handle(STD_ERROR_HANDLE);
  }
  StdHandles handles{in.h, out.h, options.quiet_output ? out.h : err.h};
  if (!handles.in && !handles.out && !handles.err) return create_child(argv, options.search_path, nullptr);
  return create_child(argv, options.search_path, &handles);
}

std::expected<int, std::string> wait_process(pid_t pid) {
  OwnedHandle process(take_child(pid));
  if (!process.valid()) return std::unexpected(win::error_text(ERROR_INVALID_HANDLE));
  if (WaitForSingleObject(process.h, INFINITE) != WAIT_OBJECT_0) return std::unexpected(last_error_text());
  DWORD code = 0;
  if (!GetExitCodeProcess(process.h, &code)) return std::unexpected(last_error_text());
  return int(code);
}

void reap_in_background(pid_t pid) {
  // Nothing lingers on Windows once its handle is closed.
  OwnedHandle process(take_child(pid));
}

std::optional<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<CapturedRun> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  OwnedHandle out_read, out_write, err_read, err_write;
  if (!CreatePipe(&out_read.h, &out_write.h, &sa, 0) || !CreatePipe(&err_read.h, &err_write.h, &sa, 0)) {
    return fail(last_error_text());
  }
  SetHandleInformation(out_read.h, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read.h, HANDLE_FLAG_INHERIT, 0);
  OwnedHandle null_in(open_null_device(GENERIC_READ));
  if (!null_in.valid()) return fail(last_error_text());

  StdHandles handles{null_in.h, out_write.h, err_write.h};
  auto pid = create_child(argv, true, &handles);
  if (!pid) return fail(pid.error());
  out_write.reset();
  err_write.reset();
  null_in.reset();

  // Both pipes are read at once so a child that fills one of them never blocks.
  CapturedRun run;
  std::thread err_reader;
  try {
    err_reader = std::thread([&] { drain(err_read.h, run.err); });
  } catch (const std::system_error&) {
  }
  drain(out_read.h, run.out);
  if (err_reader.joinable()) {
    err_reader.join();
  } else {
    drain(err_read.h, run.err);
  }

  auto status = wait_process(*pid);
  if (!status) return fail(status.error());
  run.wait_status = *status;
  return run;
}

}  // namespace kavet
