// The shared stand-ins, plus a reply catcher and helpers for stand-in programs.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "common/fakes.hpp"
#include "webshell/app.hpp"

namespace kavet::testing {

// Comparison is by the exact JSON text, so a string answer includes its quotes. A default Answer
// equals no result of resolved() or rejected(), as dump() never gives an empty text.
struct Answer {
  bool ok = false;
  std::string json;  // the JSON text sent to the page
  bool operator==(const Answer&) const = default;
};

// Lets a failed EXPECT_EQ print both answers in readable form.
inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
  return os << (a.ok ? "resolve " : "reject ") << a.json;
}

inline Answer resolved(const webshell::Json& v) { return {true, v.dump()}; }
inline Answer rejected(const std::string& text) { return {false, webshell::Json(text).dump()}; }

// Catches the one answer of a call.
class Catcher {
 public:
  webshell::Reply reply() {
    auto self = state_;
    // The callback holds a share of the state and no pointer to the Catcher, so an answer that
    // arrives after the Catcher is gone still has a valid place to go.
    return webshell::Reply([self](bool ok, std::string json) {
      std::lock_guard lock(self->mutex);
      self->answers.push_back({ok, std::move(json)});
      self->cv.notify_all();
    });
  }
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mutex);
    // The predicate is tested before the first wait, so an answer that is already there returns at
    // once, and a spurious wake-up does not end the wait.
    if (!state_->cv.wait_for(lock, timeout, [&] { return !state_->answers.empty(); })) return std::nullopt;
    return state_->answers.front();
  }
  std::optional<Answer> now() {
    std::lock_guard lock(state_->mutex);
    if (state_->answers.empty()) return std::nullopt;
    return state_->answers.front();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Answer> answers;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A null window stands for a call without one. The app is held as a plain pointer and must outlive
// the call.
inline webshell::Invoke make_call(std::string command, webshell::Payload payload,
                                  std::shared_ptr<webshell::Window> window, webshell::App* app, Catcher& catcher) {
  webshell::Invoke call;
  call.command = std::move(command);
  call.payload = std::move(payload);
  call.window = std::move(window);
  call.app = app;
  call.reply = catcher.reply();
  return call;
}

inline void write_script(const std::filesystem::path& p, const std::string& body) {
  // The temporary stream is flushed and closed at the end of this statement. Linux refuses to
  // execute a file that is still open for writing.
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
}

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  // A file that cannot be opened gives an empty list, just like an empty file.
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until `p` exists (a program that is not waited for writes it).
inline bool wait_for_file(const std::filesystem::path& p, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  // Existence does not mean the file is complete, so the writer should move a finished file into
  // place.
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for a file that appeared during the final sleep.
  return std::filesystem::exists(p);
}

}  // namespace kavet::testing
