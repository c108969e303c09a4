#include <mutex>

#include "webshell/app.hpp"

namespace webshell {

struct Reply::State {
  std::mutex mutex;
  bool answered = false;
  Sink sink;
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

// Invalid UTF-8 in a value is replaced rather than thrown on, so a reply is always sent.
void Reply::resolve(const Json& value) { resolve_json_text(value.dump(-1, ' ', false, Json::error_handler_t::replace)); }

void Reply::resolve_json_text(std::string json_text) { send(true, std::move(json_text)); }

void Reply::reject(std::string_view message) {
  send(false, Json(std::string(message)).dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Reply::send(bool ok, std::string json_text) {
  if (!state_) return;
  Sink sink;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->answered) return;
    state_->answered = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(ok, std::move(json_text));
}

bool Reply::answered() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->answered;
}

std::expected<std::shared_ptr<Window>, std::string> Invoke::calling_window() const {
  if (!window) return std::unexpected(std::string("current webview is not a webview window"));
  return window;
}

// Sized for the work they get: tasks are a few window operations and sign-in commands at a time,
// each mostly waiting (on the main thread or on its job), and the sign-in jobs take the device
// lock one after another. A task waits on a job of the other pool, never of its own, so no size
// can deadlock them; more calls than threads only queue.
namespace {
constexpr std::size_t kTaskThreads = 4;
constexpr std::size_t kBlockingThreads = 4;
}  // namespace

App::App() = default;

boost::asio::thread_pool& App::task_pool() {
  std::call_once(tasks_once_, [this] { tasks_ = std::make_unique<boost::asio::thread_pool>(kTaskThreads); });
  return *tasks_;
}

boost::asio::thread_pool& App::blocking_pool() {
  std::call_once(blocking_once_,
                 [this] { blocking_ = std::make_unique<boost::asio::thread_pool>(kBlockingThreads); });
  return *blocking_;
}

void App::join_pools() {
  if (tasks_) tasks_->join();
  if (blocking_) blocking_->join();
}

}  // namespace webshell
