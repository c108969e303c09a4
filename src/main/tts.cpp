#include "main/tts.hpp"

#include <sys/wait.h>

#include <cmath>
#include <vector>

#include "main/process.hpp"
#include "uniprops/uniprops.hpp"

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

// Runs the program to its end; the exit status, or none when it could not start or was killed.
std::optional<int> run_and_wait(const std::vector<std::string>& argv, const SpawnOptions& options) {
  auto pid = spawn_process(argv, options);
  if (!pid) return std::nullopt;
  auto status = wait_process(*pid);
  if (!status || !WIFEXITED(*status)) return std::nullopt;
  return WEXITSTATUS(*status);
}

void stop_tool(const std::string& tool) { run_and_wait({tool, "-C"}, {}); }

}  // namespace

std::optional<std::string> find_speech_tool() {
  auto status = run_and_wait({"which", kTool}, {.quiet_output = true});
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
    if (!uni::is_white_space(static_cast<std::int32_t>(next_code_point(text, i)))) return false;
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

  std::vector<std::string> argv{*tool, "-r", std::to_string(tts_rate_value(rate))};
  if (lang) {
    argv.push_back("-l");
    argv.push_back(tts_language_cut(*lang));
  }
  // "--" ends the options, so a text that begins with "-" is always spoken, never parsed.
  argv.push_back("--");
  argv.emplace_back(cut);
  auto pid = spawn_process(argv, {.quiet_output = true});
  if (!pid) return std::unexpected(pid.error());
  reap_in_background(*pid);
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
