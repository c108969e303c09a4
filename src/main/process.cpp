/*
 * Starts child processes through posix_spawn and collects their exit status. Both ways of starting
 * one prepare a list of file actions and pass it to spawn_with, which sets the signal state and
 * launches the program. A pid from spawn_process stays the caller's duty: it goes to either
 * wait_process or reap_in_background, once. run_captured does its own waiting.
 */
#include "main/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace kavet {

namespace {

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// Sole owner of a descriptor. reset may be called early; storing -1 keeps the destructor from
// closing a number the system has since given to something else.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

std::expected<pid_t, std::string> spawn_with(const std::vector<std::string>& argv, bool search_path,
                                             FileActions& actions) {
  if (argv.empty()) return std::unexpected(errno_text(EINVAL));

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored SIGPIPE would survive exec, so it is put back to its default explicitly.
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the default set stored above have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The pointers borrow from argv, which must stay unchanged until the spawn call returns; the
  // list has to end in a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = search_path ? ::posix_spawnp(&pid, args[0], actions.get(), &attr, args.data(), environ)
                       : ::posix_spawn(&pid, args[0], actions.get(), &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  // The spawn functions return the error number, so errno is not consulted.
  if (rc != 0) return std::unexpected(errno_text(rc));
  return pid;
}

}  // namespace

std::expected<pid_t, std::string> spawn_process(const std::vector<std::string>& argv,
                                                const SpawnOptions& options) {
  FileActions actions;
  if (options.quiet_output) {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order they were added: standard output must already be /dev/null
    // when it is copied to standard error.
    posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  }
  if (options.close_other_fds) posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  return spawn_with(argv, options.search_path, actions);
}

std::expected<int, std::string> wait_process(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so EINTR only repeats it.
    if (errno != EINTR) return std::unexpected(errno_text(errno));
  }
  return status;
}

// Takes over the pid: nobody else may wait for it afterwards, since a reaped pid can be reused.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] { (void)wait_process(pid); }).detach();
  } catch (const std::system_error&) {
    // No reaper: the child stays a zombie until we exit.
  }
}

std::optional<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string* error) {
  auto fail = [&](std::string text) -> std::optional<CapturedRun> {
    if (error) *error = std::move(text);
    return std::nullopt;
  };

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps these ends out of children that other threads start; a stray copy of a
  // write end would hold back end of file.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
  // Wrapped at once, so a failure of the second pipe closes the first.
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(errno_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 has no close-on-exec flag, so the child keeps the pipe only as its
  // standard stream.
  posix_spawn_file_actions_adddup2(actions.get(), out_write.fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_write.fd, STDERR_FILENO);
  auto pid = spawn_with(argv, true, actions);
  if (!pid) return fail(pid.error());
  // Our own write ends must go before reading starts, or read would never report end of file.
  out_write.reset();
  err_write.reset();

  // Drain both pipes together so a child that fills one of them never blocks.
  CapturedRun run;
  pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP, and the
      // read then returns 0 and ends that stream.
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      ssize_t got = ::read(fds[k].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[k]->append(buffer, std::size_t(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[k].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }

  // Waiting comes after draining; a child blocked on a full pipe would never exit.
  auto status = wait_process(*pid);
  if (!status) return fail(status.error());
  run.wait_status = *status;
  return run;
}

}  // namespace kavet
