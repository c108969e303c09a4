#include "main/boot_language.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

extern char** environ;

namespace kavet {

std::vector<std::string> boot_language_candidates(const std::optional<std::string>& vendor,
                                                  std::string_view identifier) {
  std::vector<std::string> out;
  if (vendor) out.push_back(*vendor);
  auto dot = identifier.find('.');
  if (dot != std::string_view::npos) {
    std::string_view rest = identifier.substr(dot + 1);
    out.emplace_back(rest.substr(0, rest.find('.')));
  }
  return out;
}

std::string installer_language_key(std::string_view candidate, std::string_view product) {
  std::string key = "HKCU\\Software\\";
  key += candidate;
  key += '\\';
  key += product;
  return key;
}

std::optional<std::uint32_t> parse_u32_strict(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(value);
}

std::optional<std::uint32_t> installer_language_value(std::string_view reg_output) {
  // Walk code points; an invalid sequence stands for U+FFFD, which is no white space and no
  // digit, so the byte range of the last token decides the same as a lossy decode would.
  const auto* s = reinterpret_cast<const std::uint8_t*>(reg_output.data());
  const auto length = std::int32_t(reg_output.size());
  std::int32_t i = 0, token_start = -1, token_end = -1, current_start = -1;
  while (i < length) {
    std::int32_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    if (space) {
      if (current_start >= 0) {
        token_start = current_start;
        token_end = at;
        current_start = -1;
      }
    } else if (current_start < 0) {
      current_start = at;
    }
  }
  if (current_start >= 0) {
    token_start = current_start;
    token_end = length;
  }
  if (token_start < 0) return std::nullopt;
  return parse_u32_strict(reg_output.substr(std::size_t(token_start), std::size_t(token_end - token_start)));
}

std::string language_for_identifier(std::uint32_t id) {
  switch (id & 0x3FF) {
    case 41: return "fa";
    case 9: return "en";
    case 1: return "ar";
    default: return "";
  }
}

namespace {

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string errno_text(int e) { return std::error_code(e, std::system_category()).message(); }

}  // namespace

std::optional<CapturedRun> run_captured(const std::vector<std::string>& argv, std::string* error) {
  auto fail = [&](int e) -> std::optional<CapturedRun> {
    if (error) *error = errno_text(e);
    return std::nullopt;
  };
  if (argv.empty()) return fail(EINVAL);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(errno);
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(errno);
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail(rc);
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

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(errno);
  }
  run.wait_status = status;
  return run;
}

std::string read_boot_language(const std::optional<std::string>& vendor, std::string_view identifier,
                               const std::optional<std::string>& product) {
  const std::string product_part = product.value_or(std::string());
  for (const auto& candidate : boot_language_candidates(vendor, identifier)) {
    auto run = run_captured({"reg", "query", installer_language_key(candidate, product_part), "/v",
                             "Installer Language"});
    if (!run) continue;
    auto value = installer_language_value(run->out);
    if (!value) continue;
    // A number ends the scan, whether or not it names a language we show.
    return language_for_identifier(*value);
  }
  return "";
}

}  // namespace kavet
