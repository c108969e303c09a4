#include <algorithm>
#include <mutex>
#include <thread>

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

// Tasks may wait on blocking jobs, so the task pool is not kept smaller than the machine.
App::App()
    : tasks_(std::make_unique<boost::asio::thread_pool>(std::max(4u, std::thread::hardware_concurrency()))),
      blocking_(std::make_unique<boost::asio::thread_pool>(16)) {}

}  // namespace webshell
