#include "main/tts.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace kavet {

namespace {

const char* const kTool = "spd-say";

// One code point of `s` at `i`; advances `i`. A malformed sequence yields U+FFFD for one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] is the program, looked up through PATH
  bool discard_output = false;
};

// Starts the program; returns its pid or the errno of the failed start.
std::expected<pid_t, int> start(const SpawnSpec& spec) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (spec.discard_output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  }
  std::vector<char*> argv;
  for (const auto& a : spec.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::unexpected(rc);
  return pid;
}

std::optional<int> wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return status;
}

// Runs the program to its end; the exit status, or none when it could not start or was killed.
std::optional<int> run_and_wait(const SpawnSpec& spec) {
  auto pid = start(spec);
  if (!pid) return std::nullopt;
  auto status = wait_for(*pid);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

// Starts the program without waiting; a detached thread reaps it so no zombie is left.
std::expected<void, int> start_detached(const SpawnSpec& spec) {
  auto pid = start(spec);
  if (!pid) return std::unexpected(pid.error());
  std::thread([p = *pid] { wait_for(p); }).detach();
  return {};
}

void stop_tool(const std::string& tool) { run_and_wait({{tool, "-C"}, false}); }

}  // namespace

std::optional<std::string> find_speech_tool() {
  auto status = run_and_wait({{"which", kTool}, true});
  if (status && *status == 0) return std::string(kTool);
  return std::nullopt;
}

void tts_stop() {
  if (auto tool = find_speech_tool()) stop_tool(*tool);
}

std::int32_t tts_rate_value(float rate) {
  float r = rate < 0.1f ? 0.1f : rate > 2.0f ? 2.0f : rate;  // NaN passes through
  float scaled = std::round((r - 1.0f) * 100.0f);
  if (std::isnan(scaled)) return 0;
  auto v = static_cast<std::int32_t>(scaled);
  return v < -100 ? -100 : v > 100 ? 100 : v;
}

std::string tts_language_cut(std::string_view lang) {
  return std::string(lang.substr(0, lang.find_first_of("-_")));
}

std::string_view cut_to_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) next_code_point(text, i);
  return text.substr(0, i);
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!u_isUWhiteSpace(static_cast<UChar32>(next_code_point(text, i)))) return false;
  }
  return true;
}

std::expected<void, std::string> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                           float rate) {
  auto tool = find_speech_tool();
  if (!tool) return std::unexpected(std::string("no tts backend"));
  std::string_view cut = cut_to_chars(text, kTtsMaxChars);
  if (is_blank(cut)) return {};
  // A new text replaces whatever is being said.
  stop_tool(*tool);

  SpawnSpec spec{{*tool, "-r", std::to_string(tts_rate_value(rate))}, true};
  if (lang) {
    spec.argv.push_back("-l");
    spec.argv.push_back(tts_language_cut(*lang));
  }
  // "--" ends the options, so a text that begins with "-" is always spoken, never parsed.
  spec.argv.push_back("--");
  spec.argv.emplace_back(cut);
  if (auto started = start_detached(spec); !started) {
    return std::unexpected(std::generic_category().message(started.error()));
  }
  return {};
}

bool TtsAvailability::get() {
  if (!probed_) {
    found_ = find_speech_tool().has_value();
    probed_ = true;
  }
  return found_;
}

bool tts_available() {
  static TtsAvailability cache;
  return cache.get();
}

}  // namespace kavet
