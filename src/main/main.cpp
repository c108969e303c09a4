// kavet-desktop: the desktop edition of the Kavet quenth panel.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "context/app_context.hpp"
#include "main/dispatcher.hpp"
#include "main/one_shot.hpp"
#include "main/process_args.hpp"
#include "main/setup.hpp"
#include "main/start.hpp"

#include "webshell/acl.hpp"

namespace {

[[noreturn]] void end_process(int code) {
  // std::_Exit does not flush the C streams, so text still buffered would be lost without these
  // two calls.
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside blocking calls; static destructors must not wait for them.
  std::_Exit(code);
}

// Called before the context thread is created, because setenv must not run while another thread
// reads the environment.
void set_env_to_one(const char* name) {
  if (std::getenv(name)) return;  // present, even empty: left as it is
  if (setenv(name, "1", 1) != 0) {
    std::cerr << "failed to set " << name << "=1: " << std::strerror(errno) << "\n";
    std::abort();
  }
}

// Shared by make_context and its thread: the caller fills in assets, the thread fills in slot. It
// lives on the caller's stack, so the thread must be joined before make_context returns.
struct ContextJob {
  kavet::context::ContextSlot slot;
  const kavet::context::AssetTable* assets = nullptr;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  kavet::context::generate_context(job->slot, *job->assets);
  return nullptr;
}

// Builds the application context on a thread with an 8 MiB stack; exits 101 when it fails.
kavet::context::AppContext make_context() {
  static const kavet::context::AssetTable assets = kavet::context::AssetTable::embedded();
  ContextJob job;
  job.assets = &assets;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // The pthread calls return their error number and do not set errno, so rc carries the first
  // failure to the check below.
  int rc = pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << "\n";
    std::abort();
  }
  pthread_setname_np(thread, "kv-context");
  // The slot may be read only after this join; until then the thread may still be writing it.
  pthread_join(thread, nullptr);
  // An empty ctx is the failure signal; the error text is optional and has a fallback.
  if (!job.slot.ctx) {
    std::cerr << "failed to create the application context: "
              << job.slot.error.value_or("unknown error") << "\n";
    end_process(101);
  }
  return std::move(*job.slot.ctx);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args = kavet::process_arguments(argc, argv);
  // Comes first so that a one-shot run ends before the environment is changed or the context is
  // built.
  kavet::run_one_shot(args);

  set_env_to_one("WEBKIT_DISABLE_DMABUF_RENDERER");
  set_env_to_one("WEBKIT_DISABLE_COMPOSITING_MODE");

  // Lives for the whole process: set-up and the watchers borrow it.
  static const std::string start_address = kavet::choose_start_address(args);
  std::string title = kavet::window_title();

  // Static, like start_address, so the lambdas below can use it without a capture and it stays
  // valid while the application runs.
  static kavet::context::AppContext context = make_context();

  webshell::AppBuilder builder;
  // The assets pointer in this chain has a deleter that does nothing: context keeps ownership, and
  // the framework's last reference must not free the table.
  builder.invoke_handler(&kavet::invoke_handler)
      .setup([title = std::move(title)](webshell::App& app) mutable {
        return kavet::setup(app, context.config, std::move(title), start_address);
      })
      .assets(std::shared_ptr<const webshell::AssetSource>(context.assets.get(), [](const webshell::AssetSource*) {}))
      .package(context.framework_package())
      .default_icon(context.default_window_icon.rgba.data());
  builder.access_policy([](const webshell::CallSource& call) {
    return webshell::acl::check_access(context.authority.table, call);
  });

  // Blocks until the application ends; the result is its exit code or an error, which becomes exit
  // code 1.
  auto result = builder.run(argc, argv);
  if (!result) {
    std::cerr << "error while running kavet desktop shell: " << result.error() << "\n";
    end_process(1);
  }
  end_process(*result);
}
