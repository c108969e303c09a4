#include "webshell/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace webshell {
namespace {
std::atomic<std::thread::id> g_main_id{};

gboolean run_once(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}
void destroy_fn(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void MainThread::set_current() { g_main_id = std::this_thread::get_id(); }

bool MainThread::is_current() { return g_main_id.load() == std::this_thread::get_id(); }

void MainThread::invoke(std::function<void()> fn) {
  if (is_current()) {
    fn();
    return;
  }
  // An idle source on the default context: it runs only on the thread that iterates the main
  // loop, never on the posting thread (g_main_context_invoke could run it here when the
  // main thread does not hold the context yet).
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), destroy_fn);
}

}  // namespace webshell
