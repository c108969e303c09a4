/*
 * Checks the speech commands, first the helpers that turn rate, language and text into arguments,
 * then whole calls that start real child processes. The Speech fixture makes a temporary directory
 * the whole of PATH and fills it with shell scripts, whose log files show which programs ran and
 * with what arguments. tts_speak probes for the tool through `which`, runs the stop, and then
 * starts the speaking run. That last run is not waited for, so the tests poll for its file.
 */
#include "main/tts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes.hpp"
#include "main/dispatcher.hpp"

namespace {

using namespace kavet::testing;
using webshell::Json;
using webshell::Payload;

TEST(TtsRate, Table) {
  // The result is the distance from normal speed in percent, (rate - 1) * 100, rounded and held
  // within -90 and 100. So 1.125 gives 12.5 and then 13, 0.05 gives -95 and is raised to -90, and
  // 5.0 gives 400 and is lowered to 100.
  const std::pair<float, int> cases[] = {
      {1.0f, 0},     {1.5f, 50},  {0.5f, -50}, {0.25f, -75}, {2.0f, 100}, {5.0f, 100},
      {0.0f, -90},   {-3.0f, -90}, {0.1f, -90}, {0.05f, -90}, {1.125f, 13}, {0.875f, -13},  // halves away from 0
      {1.994f, 99},  {std::numeric_limits<float>::infinity(), 100}, {-std::numeric_limits<float>::infinity(), -90},
  };
  for (auto [rate, want] : cases) EXPECT_EQ(kavet::tts_rate_value(rate), want) << rate;
  // NaN compares false with both limits, so clamping alone would let it through, and converting it
  // to int is undefined. It has to count as normal speed.
  EXPECT_EQ(kavet::tts_rate_value(std::nanf("")), 0);
}

TEST(TtsLanguage, CutBeforeFirstDashOrUnderscore) {
  // Whichever separator comes first decides: zh_Hant-TW is cut at the underscore and pt-BR_x at
  // the dash. A separator at the very start leaves an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"fa-IR", "fa"}, {"en_US", "en"}, {"de", "de"}, {"", ""}, {"-x", ""}, {"zh_Hant-TW", "zh"}, {"pt-BR_x", "pt"},
  };
  for (auto [lang, want] : cases) EXPECT_EQ(kavet::tts_language_cut(lang), want) << lang;
}

TEST(TtsText, CutCountsCharactersNotBytes) {
  std::string persian;
  for (int i = 0; i < 401; ++i) persian += "س";  // two bytes each
  // 401 letters take 802 bytes; 400 of them are 800.
  EXPECT_EQ(kavet::cut_to_chars(persian, 400).size(), 800u);
  EXPECT_EQ(kavet::cut_to_chars("abc", 400), "abc");
  // The literal is split before the b because b is a hex digit and would otherwise be read as part
  // of the \x80 escape.
  EXPECT_EQ(kavet::cut_to_chars("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");  // one emoji is one character

  EXPECT_TRUE(kavet::is_blank(""));
  EXPECT_TRUE(kavet::is_blank(" \t\r\n"));
  EXPECT_TRUE(kavet::is_blank("\u00a0\u2003\u3000\u2028"));
  EXPECT_FALSE(kavet::is_blank("  .  "));
  EXPECT_FALSE(kavet::is_blank("\u200b"));  // zero-width space is not white space
}

// Stand-ins for `which` and `spd-say` first on PATH. `which` answers for programs in the same
// directory; `spd-say -C` is logged to stop.log, a speaking run writes its arguments to say.txt.
class Speech : public ::testing::Test {
 protected:
  TempDir dir;
  // Nothing else is on PATH, so the scripts call /bin/sh and /bin/mv by full path and otherwise
  // rely on shell built-ins.
  ScopedEnv path{"PATH", dir.path().string()};
  std::filesystem::path tool = dir.path() / "spd-say";
  std::filesystem::path which_log = dir.path() / "which.log";
  std::filesystem::path stop_log = dir.path() / "stop.log";
  std::filesystem::path said = dir.path() / "say.txt";
  FakeApp app;

  void SetUp() override {
    const std::string d = dir.path().string();
    // The last command sets the exit status: 0 if this directory holds an executable file with the
    // name asked for, otherwise nonzero.
    write_script(dir.path() / "which", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + which_log.string() +
                                           "'\n[ -x '" + d + "'/\"$1\" ]\n");
    add_tool();
  }

  void add_tool() {
    const std::string s = said.string();
    // The count test keeps a speaking run that merely begins with -C out of the stop branch.
    // Arguments are written one per line to a .tmp file, and the rename makes say.txt appear
    // complete, so wait_for_file cannot catch it half written.
    write_script(tool, "#!/bin/sh\nif [ \"$1\" = -C ] && [ $# = 1 ]; then echo C >> '" + stop_log.string() +
                           "'; exit 0; fi\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" + s +
                           ".tmp'\n/bin/mv '" + s + ".tmp' '" + s + "'\n");
  }
  void remove_tool() { std::filesystem::remove(tool); }

  Answer call(const char* command, Json payload = Json::object()) {
    Catcher c;
    auto inv = make_call(command, Payload(std::move(payload)), nullptr, &app, c);
    EXPECT_TRUE(kavet::invoke_handler(inv));
    // Uses now() and not wait(), so each speech command must have answered by the time
    // invoke_handler returns.
    return c.now().value_or(Answer{});
  }

  std::vector<std::string> spoken() {
    EXPECT_TRUE(wait_for_file(said));
    return read_lines(said);
  }
};

TEST_F(Speech, CommandLine) {
  struct Case {
    Json payload;
    std::vector<std::string> want;
  };
  // A null language counts as not given and leaves out -l, while an empty one still passes -l with
  // an empty argument. The `--` ends the options, so whatever follows is taken as text.
  const Case cases[] = {
      {{{"text", "سلام"}, {"lang", "fa-IR"}, {"rate", 1.5}}, {"-r", "50", "-l", "fa", "--", "سلام"}},
      {{{"text", "hi"}}, {"-r", "0", "--", "hi"}},
      {{{"text", "hi"}, {"lang", nullptr}, {"rate", nullptr}}, {"-r", "0", "--", "hi"}},
      {{{"text", "hi"}, {"lang", ""}, {"rate", 0.25}}, {"-r", "-75", "-l", "", "--", "hi"}},
      {{{"text", "hi"}, {"lang", "en_US"}, {"rate", 9}}, {"-r", "100", "-l", "en", "--", "hi"}},
      // A text that looks like an option is still only spoken; the text is passed untrimmed.
      {{{"text", "-C"}}, {"-r", "0", "--", "-C"}},
      {{{"text", "  --help "}}, {"-r", "0", "--", "  --help "}},
  };
  for (const auto& c : cases) {
    // Without this, spoken() would find the file of the previous case at once, and stop.log would
    // gain a line with each case.
    std::filesystem::remove(said);
    std::filesystem::remove(stop_log);
    ASSERT_EQ(call("tts_speak", c.payload), resolved(nullptr)) << c.payload;
    EXPECT_EQ(spoken(), c.want) << c.payload;
    // The stop ran (and was waited for) before the new text.
    EXPECT_EQ(read_lines(stop_log), std::vector<std::string>{"C"}) << c.payload;
  }
}

TEST_F(Speech, LongTextIsCutTo400Characters) {
  std::string text;
  // A cut at 400 bytes would keep only 200 of the two-byte letters. Counted in characters, all 400
  // letters stay and the 50 x are dropped.
  for (int i = 0; i < 450; ++i) text += (i < 400 ? "ب" : "x");
  ASSERT_EQ(call("tts_speak", {{"text", text}}), resolved(nullptr));
  auto args = spoken();
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[3], text.substr(0, 800));
}

// Blank text is a success and not an error. The tool is probed before the text is looked at, so
// the four texts leave four lines in which.log.
TEST_F(Speech, BlankTextRunsNothing) {
  for (const char* text : {"", "   ", "\n\r\n\t", "\u3000\u00a0"}) {
    EXPECT_EQ(call("tts_speak", {{"text", text}}), resolved(nullptr));
  }
  // The probe still ran, but neither the stop nor a speaking run did.
  EXPECT_EQ(read_lines(which_log).size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(stop_log));
  EXPECT_FALSE(std::filesystem::exists(said));
}

TEST_F(Speech, BadArgumentRunsNothing) {
  EXPECT_FALSE(call("tts_speak", {{"text", "hi"}, {"rate", "fast"}}).ok);
  // The arguments are read before the probe, so even `which` has not run.
  EXPECT_FALSE(std::filesystem::exists(which_log));
}

TEST_F(Speech, StopRunsTheToolAndWaits) {
  EXPECT_EQ(call("tts_stop"), resolved(nullptr));
  // stop.log can be read at once, with no polling, because the command waits for the tool to end.
  EXPECT_EQ(read_lines(stop_log), std::vector<std::string>{"C"});
  EXPECT_EQ(read_lines(which_log), std::vector<std::string>{"spd-say"});
}

TEST_F(Speech, WithoutTheTool) {
  remove_tool();
  EXPECT_EQ(call("tts_speak", {{"text", "hi"}}), rejected("no tts backend"));
  // Without the tool there is nothing to stop, so stopping succeeds where speaking fails.
  EXPECT_EQ(call("tts_stop"), resolved(nullptr));
  kavet::TtsAvailability availability;
  EXPECT_FALSE(availability.get());
}

TEST_F(Speech, WithoutWhich) {
  // The tool itself is still there, but without `which` it counts as absent, and the stop does not
  // run it either.
  std::filesystem::remove(dir.path() / "which");
  EXPECT_EQ(call("tts_speak", {{"text", "hi"}}), rejected("no tts backend"));
  EXPECT_EQ(call("tts_stop"), resolved(nullptr));
  EXPECT_FALSE(std::filesystem::exists(stop_log));
}

TEST_F(Speech, AvailabilityIsProbedOnce) {
  // Each TtsAvailability keeps its first result, whichever way it went: this one stays true after
  // the tool is removed, and `later` stays false after it is put back.
  kavet::TtsAvailability availability;
  EXPECT_TRUE(availability.get());
  remove_tool();
  EXPECT_TRUE(availability.get());
  EXPECT_EQ(read_lines(which_log).size(), 1u);
  // Speaking probes afresh every time.
  EXPECT_EQ(call("tts_speak", {{"text", "hi"}}), rejected("no tts backend"));

  kavet::TtsAvailability later;
  EXPECT_FALSE(later.get());
  add_tool();
  EXPECT_FALSE(later.get());
  EXPECT_EQ(call("tts_speak", {{"text", "hi"}}), resolved(nullptr));
}

TEST_F(Speech, ToolThatCannotStart) {
  // `which` finds it, but it is not a runnable program.
  write_script(tool, "not a script");
  ::chmod(tool.c_str(), 0644);
  // The fixture's `which` tests for an executable file and would report this tool as absent. This
  // one finds everything, so the call gets as far as starting the program.
  write_script(dir.path() / "which", "#!/bin/sh\nexit 0\n");
  auto a = call("tts_speak", {{"text", "hi"}});
  // The page gets the system's own text for the failed start, although a speaking run that does
  // start is not waited for.
  EXPECT_EQ(a, rejected("Permission denied"));
}

}  // namespace
