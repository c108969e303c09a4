// The GTK main loop is the only thread that touches GTK and WebKit. Other threads reach it
// through these helpers; called on the main thread itself they run the work directly.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace webshell {

class MainThread {
 public:
  // Marks the calling thread as the main thread (App::run does this).
  static void set_current();
  static bool is_current();

  // Runs `fn` on the main thread: at once when already there, else posted to the main loop.
  static void invoke(std::function<void()> fn);

  // Runs `fn` on the main thread and hands its result back through a future. On the main
  // thread the work runs directly and the future is already ready.
  template <typename F>
  static auto invoke_future(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    invoke([task] { (*task)(); });
    return fut;
  }
};

}  // namespace webshell
