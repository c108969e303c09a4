// Starting child processes. Every child starts with no blocked signals and SIGPIPE at its
// default: threads of a GTK program block signals, and a child must not inherit that mask.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace kavet {

struct SpawnOptions {
  bool search_path = true;       // argv[0] is looked up in PATH unless it holds a slash
  bool quiet_output = false;     // standard output and standard error go to /dev/null
  bool close_other_fds = false;  // the child gets none of our descriptors from 3 up
};

// Starts `argv[0]` with the arguments; standard streams not redirected are inherited. The child's
// pid, or the system's text when it cannot be started (glibc reports a failed exec as the result).
std::expected<pid_t, std::string> spawn_process(const std::vector<std::string>& argv,
                                                const SpawnOptions& options = {});

// Waits for the child to end; its wait status (on Windows its exit code), or the system's text.
std::expected<int, std::string> wait_process(pid_t pid);

// Reaps the child on a detached thread so it never lingers as a zombie.
void reap_in_background(pid_t pid);

// Output of a program run to its end with standard input empty.
struct CapturedRun {
  std::string out;
  std::string err;
  int wait_status = 0;  // as wait_process gives it
};

// Runs `argv[0]` (looked up in PATH) with the arguments, captures standard output and standard
// error and waits for it. Error: the system's text when it cannot be started or waited for.
std::optional<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string* error = nullptr);

}  // namespace kavet
