/*
 * Checks the path from a command name to the answer the page receives. find_command maps the name
 * to a Command, invoke_handler runs it and returns whether the name was known, and the answer
 * arrives through the reply of the call. The fixture's call() joins these steps with a Catcher and
 * waits, because an answer may come after invoke_handler has returned. Errors are mostly compared
 * as whole texts, so the tests also fix which argument is blamed when several are bad.
 */
#include "main/dispatcher.hpp"

#include <gtest/gtest.h>

#include "fakes.hpp"
#include "kavet/build_settings.hpp"

namespace {

using kavet::Command;
using kavet::find_command;
using kavet::invoke_handler;
using namespace kavet::testing;
using namespace std::string_literals;
using webshell::Json;
using webshell::Payload;

TEST(CommandNames, EveryNameSelectsItsCommand) {
  // Two names may select one command: kavet_gate_open and kavet_gate_show both give Command::Gate,
  // so a Command alone does not tell which name was called.
  const std::pair<const char*, Command> names[] = {
      {"tts_stop", Command::TtsStop},
      {"tts_speak", Command::TtsSpeak},
      {"tts_available", Command::TtsAvailable},
      {"kavet_gate_open", Command::Gate},
      {"kavet_gate_show", Command::Gate},
      {"kavet_app_ready", Command::AppReady},
      {"kavet_open_app_window", Command::OpenAppWindow},
      {"kavet_update_begin", Command::UpdateBegin},
      {"kavet_update_chunk", Command::UpdateChunk},
      {"kavet_update_install", Command::UpdateInstall},
      {"kavet_signin_state", Command::SigninState},
      {"kavet_window_ctl", Command::WindowCtl},
      {"kavet_open_window", Command::OpenWindow},
      {"kavet_signin_mint", Command::SigninMint},
      {"kavet_signin_share", Command::SigninShare},
      {"kavet_signin_forget", Command::SigninForget},
      {"kavet_signin_forget_here", Command::SigninForgetHere},
  };
  for (const auto& [name, cmd] : names) EXPECT_EQ(find_command(name), cmd) << name;
}

TEST(CommandNames, LookAlikesAreNotOurs) {
  // Matching is exact, with no trimming, case folding or prefix match. Several entries have the
  // length of a real name, so a lookup that compares lengths first must still compare the
  // characters. The elements are std::string because the entry with the s suffix keeps its
  // trailing NUL, which makes it 19 characters long; as a const char* it would end at the NUL and
  // equal the real name.
  const std::string look_alikes[] = {
      "",
      "tts_Stop",
      "TTS_STOP",
      "tts_stop ",
      " tts_stop",
      "tts_sto",
      "tts_stopp",
      "tts_speal",
      "kavet_gate_opem",   // same length as the three names of 15
      "kavet_gate_close",  // length 16, as kavet_window_ctl
      "kavet_app_readY",
      "kavet_signin_stat",        // 17, as kavet_open_window
      "kavet_signin_states",      // 19, as kavet_signin_forget
      "kavet_signin_forget_her",  // 23: no name has that length
      "kavet_signin_forget_here_",
      "kavet_update_begin\0"s,
      "plugin:window|show",
      "tuvo_devtools",
      "tuvo_private_window",
      "tuvo_set_options",
  };
  for (const auto& name : look_alikes) EXPECT_EQ(find_command(name), std::nullopt) << name;
}

TEST(CommandNames, UnknownNameIsLeftUnanswered) {
  FakeApp app;
  for (const char* name : {"tuvo_devtools", "tuvo_set_options", "kavet_gate_Open"}) {
    Catcher c;
    auto call = make_call(name, Payload(), nullptr, &app, c);
    // A false result means the call was not taken, and then nothing may have been sent through its
    // reply, so the caller can still answer it.
    EXPECT_FALSE(invoke_handler(call)) << name;
    EXPECT_FALSE(call.reply.answered()) << name;
  }
}

// Argument errors as the page sees them. No tool, window operation or process may run for
// these, so PATH points at an empty directory.
class DispatchArgs : public ::testing::Test {
 protected:
  // Has to stay above path, whose initialiser reads the directory: members are constructed in the
  // order of declaration.
  TempDir empty;
  ScopedEnv path{"PATH", empty.path().string()};
  FakeApp app;
  // The same window is handed to the calls, so its calls() log shows what a command did to it.
  std::shared_ptr<FakeWindow> main_window =
      app.add_window("main", std::string(kavet::settings::kPanelOrigin) + "/app/quenth");

  // Sends one command through invoke_handler and waits for its answer. With with_window false the
  // call carries a null window. If no answer comes, the test is marked as failed and the default
  // Answer is returned, so the caller's comparison still has something to work on.
  Answer call(const std::string& command, Payload payload, bool with_window = true) {
    Catcher c;
    auto inv = make_call(command, std::move(payload), with_window ? main_window : nullptr, &app, c);
    EXPECT_TRUE(invoke_handler(inv)) << command;
    auto a = c.wait();
    EXPECT_TRUE(a.has_value()) << command << " never answered";
    return a.value_or(Answer{});
  }
};

TEST_F(DispatchArgs, BadArgumentsAreRejectedWithTheRuleText) {
  const std::string number = "[json.exception.type_error.302] type must be number, but is ";
  const std::string string = "[json.exception.type_error.302] type must be string, but is ";
  struct Case {
    const char* command;
    const char* payload;
    std::string want;
  };
  // A missing key, a wrong type and an unfit number each have their own reason after the common
  // opening. For example {"filename":"a.deb","total":-1} passes the filename and then fails on
  // `total` with "invalid value: -1, expected u64". Numbers in quotes are not converted, so a
  // height of "800" is a mismatch.
  const Case cases[] = {
      {"tts_speak", R"({})",
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"tts_speak", R"({"Text":"hi"})",
       "invalid args `text` for command `tts_speak`: command tts_speak missing required key text"},
      {"tts_speak", R"({"text":1})", "invalid args `text` for command `tts_speak`: " + string + "number"},
      {"tts_speak", R"({"text":"hi","lang":5})", "invalid args `lang` for command `tts_speak`: " + string + "number"},
      {"tts_speak", R"({"text":"hi","rate":"fast"})",
       "invalid args `rate` for command `tts_speak`: " + number + "string"},
      // Arguments are read in order: the first bad one answers.
      {"tts_speak", R"({"text":2,"rate":"fast"})", "invalid args `text` for command `tts_speak`: " + string + "number"},
      {"kavet_open_app_window", R"({"url":null})",
       "invalid args `url` for command `kavet_open_app_window`: " + string + "null"},
      {"kavet_update_begin", R"({"total":5})",
       "invalid args `filename` for command `kavet_update_begin`: command kavet_update_begin missing required key "
       "filename"},
      {"kavet_update_begin", R"({"filename":"a.deb","total":-1})",
       "invalid args `total` for command `kavet_update_begin`: invalid value: -1, expected u64"},
      {"kavet_update_begin", R"({"filename":"a.deb","total":1.5})",
       "invalid args `total` for command `kavet_update_begin`: invalid value: 1.5, expected u64"},
      {"kavet_update_chunk", R"({"data":[]})", "invalid args `data` for command `kavet_update_chunk`: " + string + "array"},
      {"kavet_window_ctl", R"({"width":1})",
       "invalid args `op` for command `kavet_window_ctl`: command kavet_window_ctl missing required key op"},
      {"kavet_window_ctl", R"({"op":"size","height":"800"})",
       "invalid args `height` for command `kavet_window_ctl`: " + number + "string"},
      {"kavet_open_window", R"({"url":"https://x.example/","label":7})",
       "invalid args `label` for command `kavet_open_window`: " + string + "number"},
      {"kavet_open_window", R"({"url":"https://x.example/","width":"wide"})",
       "invalid args `width` for command `kavet_open_window`: " + number + "string"},
      {"kavet_signin_mint", R"({"ticket":"t"})",
       "invalid args `access` for command `kavet_signin_mint`: command kavet_signin_mint missing required key access"},
      {"kavet_signin_share", R"({"ticket":false})",
       "invalid args `ticket` for command `kavet_signin_share`: " + string + "boolean"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(c.command, Payload(Json::parse(c.payload))), rejected(c.want)) << c.command << " " << c.payload;
  }
  // A bad argument has to end the command before it acts on a window: nothing was done to the main
  // one and no new one was built.
  EXPECT_TRUE(main_window->calls().empty());
  EXPECT_TRUE(app.built().empty());
}

TEST_F(DispatchArgs, BytesPayload) {
  // Makes a new payload for each use, because call() takes it by value and moves it on.
  auto bytes = [] { return Payload(std::vector<std::uint8_t>{0x41}); };
  for (const char* cmd : {"tts_speak", "kavet_open_app_window", "kavet_update_chunk", "kavet_open_window",
                          "kavet_window_ctl", "kavet_signin_mint"}) {
    Answer a = call(cmd, bytes());
    ASSERT_FALSE(a.ok) << cmd;
    // The answer is a JSON string, so it is parsed back to plain text before the search. The key
    // itself is left out of the match because it differs from command to command.
    auto text = Json::parse(a.json).get<std::string>();
    EXPECT_NE(text.find(std::string("for command `") + cmd + "`: command " + cmd + " expected a value for key "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(" but the IPC call used a bytes payload"), std::string::npos) << text;
  }
  // Commands without keyed arguments ignore the payload.
  EXPECT_EQ(call("tts_stop", bytes()), resolved(nullptr));
  EXPECT_EQ(call("kavet_app_ready", bytes()), resolved(nullptr));
}

TEST_F(DispatchArgs, CallsWithoutAWindowFailWithTheFrameworkText) {
  // The expected text is taken from the framework: a default Invoke has no window, so its
  // calling_window() gives the very error that the commands have to pass on.
  const std::string want = webshell::Invoke{}.calling_window().error();
  for (const char* cmd : {"kavet_gate_open", "kavet_gate_show", "kavet_app_ready", "kavet_signin_state",
                          "kavet_window_ctl", "kavet_signin_mint", "kavet_signin_share", "kavet_signin_forget_here"}) {
    // The payload holds the keys op, access and ticket so that the lack of one of them cannot be
    // what the command reports in place of the missing window.
    EXPECT_EQ(call(cmd, Payload(Json{{"op", "front"}, {"access", "a"}, {"ticket", "t"}}), false), rejected(want))
        << cmd;
  }
  // These need no window.
  EXPECT_NE(call("kavet_signin_forget", Payload(), false), rejected(want));
  // The plain http address is refused as a foreign host, so no window is built. It is enough here
  // that the answer is not the missing-window error.
  EXPECT_NE(call("kavet_open_window", Payload(Json{{"url", "http://x.example/"}}), false), rejected(want));
  // ok says that the command succeeded, not that speech is available; the value in json is not
  // looked at.
  EXPECT_TRUE(call("tts_available", Payload(), false).ok);
}

TEST_F(DispatchArgs, InlineCommandsAnswerBeforeReturning) {
  // Several of these need arguments that the empty payload lacks. Their error is an answer too, so
  // it also has to be there on return.
  for (const char* cmd : {"tts_stop", "tts_available", "kavet_gate_show", "kavet_app_ready", "kavet_open_app_window",
                          "kavet_update_chunk", "kavet_signin_state"}) {
    Catcher c;
    auto inv = make_call(cmd, Payload(), main_window, &app, c);
    ASSERT_TRUE(invoke_handler(inv));
    // now() does not wait, so a command that moved its answer to another thread could fail here.
    EXPECT_TRUE(c.now().has_value()) << cmd;
  }
}

TEST_F(DispatchArgs, TaskCommandsAnswerFromTheTask) {
  // The window log may be read on the next line because call() has waited for the answer, which
  // carries the result of the operation.
  EXPECT_EQ(call("kavet_window_ctl", Payload(Json{{"op", "maximize"}})), resolved(nullptr));
  EXPECT_EQ(main_window->calls(), std::vector<std::string>{"maximize"});
  // The op is a valid string, so reading the arguments succeeds and the text comes from the
  // command itself, without the "invalid args" opening.
  EXPECT_EQ(call("kavet_window_ctl", Payload(Json{{"op", "spin"}})), rejected("kavet_window_ctl: unknown op"));
}

}  // namespace
