#include "main/dispatcher.hpp"

#include <exception>
#include <initializer_list>
#include <utility>

#include "main/app_page.hpp"
#include "main/args.hpp"
#include "main/tts.hpp"
#include "main/update.hpp"
#include "main/windows_cmd.hpp"
#include "signin/commands.hpp"


namespace kavet {

namespace {

using webshell::Invoke;
using webshell::Json;

using Entry = std::pair<std::string_view, Command>;

std::optional<Command> pick(std::string_view name, std::initializer_list<Entry> entries) {
  for (const auto& [n, c] : entries) {
    if (n == name) return c;
  }
  return std::nullopt;
}

void answer(webshell::Reply& reply, const std::expected<void, std::string>& result) {
  if (result) {
    reply.resolve(nullptr);
  } else {
    reply.reject(result.error());
  }
}

template <typename T>
void answer(webshell::Reply& reply, const std::expected<T, std::string>& result) {
  if (result) {
    reply.resolve(Json(*result));
  } else {
    reply.reject(result.error());
  }
}

// Runs `body` with the calling window, or answers with the framework's error for a webview
// that is not a window's.
template <typename F>
void with_caller(Invoke& call, F&& body) {
  auto caller = call.calling_window();
  if (!caller) {
    call.reply.reject(caller.error());
    return;
  }
  body(**caller);
}

#define KAVET_TRY_ARG(var, expr)        \
  auto var = (expr);                    \
  if (!var) {                           \
    call.reply.reject(var.error());     \
    return;                             \
  }

void run_inline(Invoke& call, Command cmd) {
  const auto& p = call.payload;
  const std::string& name = call.command;
  bool needs_app = cmd == Command::UpdateBegin || cmd == Command::UpdateChunk || cmd == Command::UpdateInstall;
  if (needs_app && call.app == nullptr) {
    call.reply.reject("no application for the call");
    return;
  }
  switch (cmd) {
    case Command::TtsStop:
      tts_stop();
      call.reply.resolve(nullptr);
      return;
    case Command::TtsSpeak: {
      KAVET_TRY_ARG(text, args::required_string(p, name, "text"));
      KAVET_TRY_ARG(lang, args::optional_string(p, name, "lang"));
      KAVET_TRY_ARG(rate, args::optional_f32(p, name, "rate"));
      answer(call.reply, tts_speak(*text, *lang, rate->value_or(1.0f)));
      return;
    }
    case Command::TtsAvailable:
      call.reply.resolve(tts_available());
      return;
    case Command::Gate:
      with_caller(call, [&](webshell::Window& w) { answer(call.reply, gate_open(w)); });
      return;
    case Command::AppReady:
      with_caller(call, [&](webshell::Window& w) { answer(call.reply, app_ready(w)); });
      return;
    case Command::OpenAppWindow: {
      KAVET_TRY_ARG(url, args::required_string(p, name, "url"));
      answer(call.reply, open_app_window(*url));
      return;
    }
    case Command::UpdateBegin: {
      KAVET_TRY_ARG(filename, args::required_string(p, name, "filename"));
      KAVET_TRY_ARG(total, args::optional_u64(p, name, "total"));
      answer(call.reply, update_begin(*call.app, *filename, total->value_or(0)));
      return;
    }
    case Command::UpdateChunk: {
      KAVET_TRY_ARG(data, args::required_string_view(p, name, "data"));
      answer(call.reply, update_chunk(*call.app, *data));
      return;
    }
    case Command::UpdateInstall:
      answer(call.reply, update_install(*call.app));
      return;
    case Command::SigninState:
      with_caller(call, [&](webshell::Window& w) {
        auto state = signin_state_command(w);
        if (state) {
          call.reply.resolve_json_text(std::move(*state));  // already the page's JSON text
        } else {
          call.reply.reject(state.error());
        }
      });
      return;
    default:
      return;
  }
}

// The body of a task command; runs on the runtime's pool and reads its own arguments.
void run_task(Invoke& call, Command cmd) {
  const auto& p = call.payload;
  const std::string& name = call.command;
  webshell::App& app = *call.app;
  switch (cmd) {
    case Command::WindowCtl:
      with_caller(call, [&](webshell::Window& w) {
        WindowCtlArgs a;
        KAVET_TRY_ARG(op, args::required_string(p, name, "op"));
        KAVET_TRY_ARG(width, args::optional_f64(p, name, "width"));
        KAVET_TRY_ARG(height, args::optional_f64(p, name, "height"));
        a.op = std::move(*op);
        a.width = *width;
        a.height = *height;
        answer(call.reply, window_ctl(w, a));
      });
      return;
    case Command::OpenWindow: {
      OpenWindowArgs a;
      KAVET_TRY_ARG(url, args::required_string(p, name, "url"));
      KAVET_TRY_ARG(width, args::optional_f64(p, name, "width"));
      KAVET_TRY_ARG(height, args::optional_f64(p, name, "height"));
      KAVET_TRY_ARG(label, args::optional_string(p, name, "label"));
      KAVET_TRY_ARG(title, args::optional_string(p, name, "title"));
      a.url = std::move(*url);
      a.width = *width;
      a.height = *height;
      a.label = std::move(*label);
      a.title = std::move(*title);
      answer(call.reply, open_window(app, a));
      return;
    }
    case Command::SigninMint:
      with_caller(call, [&](webshell::Window& w) {
        KAVET_TRY_ARG(access, args::required_string(p, name, "access"));
        answer(call.reply, signin_mint_command(app, w, *access));
      });
      return;
    case Command::SigninShare:
      with_caller(call, [&](webshell::Window& w) {
        KAVET_TRY_ARG(ticket, args::required_string(p, name, "ticket"));
        answer(call.reply, signin_share_command(app, w, *ticket));
      });
      return;
    case Command::SigninForget:
      answer(call.reply, signin_forget_command(app));
      return;
    case Command::SigninForgetHere:
      with_caller(call, [&](webshell::Window& w) { answer(call.reply, signin_forget_here_command(app, w)); });
      return;
    default:
      return;
  }
}

#undef KAVET_TRY_ARG

bool is_task(Command cmd) {
  switch (cmd) {
    case Command::WindowCtl:
    case Command::OpenWindow:
    case Command::SigninMint:
    case Command::SigninShare:
    case Command::SigninForget:
    case Command::SigninForgetHere:
      return true;
    default:
      return false;
  }
}

// A body that throws still answers the page, and nothing escapes into the event loop.
template <typename F>
void guarded(Invoke& call, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    call.reply.reject(e.what());
  } catch (...) {
    call.reply.reject("internal error");
  }
  if (!call.reply.answered()) call.reply.reject("internal error");
}

}  // namespace

std::optional<Command> find_command(std::string_view name) {
  // By length first: most foreign names are turned away without a single byte compared.
  switch (name.size()) {
    case 8:
      return pick(name, {{"tts_stop", Command::TtsStop}});
    case 9:
      return pick(name, {{"tts_speak", Command::TtsSpeak}});
    case 13:
      return pick(name, {{"tts_available", Command::TtsAvailable}});
    case 15:
      return pick(name, {{"kavet_gate_open", Command::Gate},
                         {"kavet_gate_show", Command::Gate},
                         {"kavet_app_ready", Command::AppReady}});
    case 16:
      return pick(name, {{"kavet_window_ctl", Command::WindowCtl}});
    case 17:
      return pick(name, {{"kavet_open_window", Command::OpenWindow}, {"kavet_signin_mint", Command::SigninMint}});
    case 18:
      return pick(name, {{"kavet_update_begin", Command::UpdateBegin},
                         {"kavet_update_chunk", Command::UpdateChunk},
                         {"kavet_signin_share", Command::SigninShare},
                         {"kavet_signin_state", Command::SigninState}});
    case 19:
      return pick(name, {{"kavet_signin_forget", Command::SigninForget}});
    case 20:
      return pick(name, {{"kavet_update_install", Command::UpdateInstall}});
    case 21:
      return pick(name, {{"kavet_open_app_window", Command::OpenAppWindow}});
    case 24:
      return pick(name, {{"kavet_signin_forget_here", Command::SigninForgetHere}});
    default:
      return std::nullopt;
  }
}

bool invoke_handler(Invoke& call) {
  auto cmd = find_command(call.command);
  if (!cmd) return false;
  if (!is_task(*cmd)) {
    guarded(call, [&] { run_inline(call, *cmd); });
    return true;
  }
  if (call.app == nullptr) {
    call.reply.reject("no application for the task");
    return true;
  }
  // The whole call moves into the task; its arguments are read only there.
  webshell::App* app = call.app;
  app->spawn([task = std::move(call), c = *cmd]() mutable { guarded(task, [&] { run_task(task, c); }); });
  return true;
}

}  // namespace kavet
