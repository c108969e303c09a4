// Text to speech through the external tool `spd-say`, found on the program search path; `which`
// tells whether it is there. The program never synthesises speech itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavet {

// "spd-say" when `which spd-say` exits with status 0, else none. Probes every time.
std::optional<std::string> find_speech_tool();

// Silences the tool (`spd-say -C`, waited for) when there is one; never fails.
void tts_stop();

// Says `text` (cut to its first 400 characters). Fails with "no tts backend" when no tool is
// found, or with the system's text when the tool cannot be started. A blank text runs nothing.
std::expected<void, std::string> tts_speak(const std::string& text, const std::optional<std::string>& lang,
                                           float rate);

// Whether a speech tool exists, probed on the first call only; later calls give the same answer.
class TtsAvailability {
 public:
  bool get();

 private:
  bool probed_ = false;
  bool found_ = false;
};
// The process-wide answer (used only from the main thread).
bool tts_available();

// Helpers of tts_speak, exposed for tests.
// The rate for `spd-say -r`: clamp to [0.1, 2], (r - 1) * 100 rounded half away from zero,
// NaN gives 0, clamped to [-100, 100].
std::int32_t tts_rate_value(float rate);
// The language up to its first "-" or "_": "fa-IR" gives "fa".
std::string tts_language_cut(std::string_view lang);
// The first `count` Unicode characters of a UTF-8 text (an invalid byte counts as one).
std::string_view cut_to_chars(std::string_view text, std::size_t count);
// Whether the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

inline constexpr std::size_t kTtsMaxChars = 400;

}  // namespace kavet
