// The GTK main loop is the only thread that touches GTK and WebKit. Other threads reach it
// through these helpers; called on the main thread itself they run the work directly.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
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

  // How long a call from another thread waits for the main loop's answer: a waiting thread
  // gives up on a main loop that does not answer instead of hanging forever.
  static constexpr std::chrono::seconds kCallWait{20};

  // The error of a call whose answer did not come within the wait. The work itself stays
  // queued and still runs when the main loop gets to it; only the caller stopped waiting.
  // So it means "the main loop is slow", never "the window is gone".
  static constexpr std::string_view kNoAnswer = "the event loop did not answer";
  static bool is_no_answer(std::string_view error) { return error == kNoAnswer; }

  // Runs `fn`, which gives a std::expected<T, std::string>, on the main thread and waits up
  // to `wait` for its answer; past it the answer is the kNoAnswer error.
  template <typename F>
  static auto call(F&& fn, std::chrono::nanoseconds wait = kCallWait) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_current()) return fn();
    auto fut = invoke_future(std::forward<F>(fn));
    if (fut.wait_for(wait) != std::future_status::ready) return R(std::unexpect, std::string(kNoAnswer));
    return fut.get();
  }
};

}  // namespace webshell
