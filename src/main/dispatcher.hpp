// The program's command handler: selects one of its 17 commands by name, reads the arguments and
// either answers at once or moves the call into a task of the runtime that answers later.
#pragma once

#include <optional>
#include <string_view>

#include "webshell/app.hpp"

namespace kavet {

enum class Command {
  TtsStop,
  TtsSpeak,
  TtsAvailable,
  Gate,  // kavet_gate_open and kavet_gate_show
  AppReady,
  OpenAppWindow,
  UpdateBegin,
  UpdateChunk,
  UpdateInstall,
  SigninState,
  WindowCtl,
  OpenWindow,
  SigninMint,
  SigninShare,
  SigninForget,
  SigninForgetHere,
};

// Exact, case-sensitive byte match; nullopt for every other name.
std::optional<Command> find_command(std::string_view name);

// True when the call is ours (answered, or moved into a task that will answer it). False leaves
// the call unanswered for the framework, which rejects it as not found.
bool invoke_handler(webshell::Invoke& call);

}  // namespace kavet
