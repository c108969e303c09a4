// Recording stand-ins for the framework's window and application, and a reply catcher.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "webshell/app.hpp"

namespace kavet::testing {

class FakeWindow : public webshell::Window {
 public:
  FakeWindow(std::string label, std::string url) : label_(std::move(label)), url_(std::move(url)) {}

  const std::string& label() const override { return label_; }
  bool alive() const override { return true; }

  webshell::Status show() override { return record("show"); }
  webshell::Status set_focus() override { return record("set_focus"); }
  webshell::Status set_fullscreen(bool on) override { return record(on ? "fullscreen(on)" : "fullscreen(off)"); }
  webshell::Status maximize() override { return record("maximize"); }
  webshell::Status unmaximize() override { return record("unmaximize"); }
  webshell::Status set_inner_size(double w, double h) override {
    std::ostringstream s;
    s << "size(" << w << "x" << h << ")";
    return record(s.str());
  }
  webshell::Status center() override { return record("center"); }
  webshell::Status close() override { return record("close"); }
  webshell::Status set_decorations(bool on) override { return record(on ? "decorations(on)" : "decorations(off)"); }
  std::expected<std::string, std::string> current_url() override {
    std::lock_guard lock(mutex_);
    if (!url_ok_) return std::unexpected(std::string("no address"));
    return url_;
  }
  webshell::Status clear_all_browsing_data() override { return record("clear"); }
  webshell::Status navigate(const std::string& url) override { return record("navigate(" + url + ")"); }
  webshell::Status evaluate_script(const std::string&) override { return record("eval"); }
  webshell::Status on_event(std::function<void(const webshell::WindowEvent&)>) override { return {}; }
  webshell::Status on_load_failed(
      std::function<std::optional<std::string>(const webshell::LoadFailure&)>) override {
    return {};
  }

  // Makes the operation of that recorded name fail with `error`.
  void fail(const std::string& op, std::string error) {
    std::lock_guard lock(mutex_);
    failures_[op] = std::move(error);
  }
  void url_fails() {
    std::lock_guard lock(mutex_);
    url_ok_ = false;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  webshell::Status record(const std::string& op) {
    std::lock_guard lock(mutex_);
    calls_.push_back(op);
    if (auto it = failures_.find(op); it != failures_.end()) return std::unexpected(it->second);
    return {};
  }

  std::string label_;
  std::string url_;
  bool url_ok_ = true;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
};

class FakeApp : public webshell::App {
 public:
  // Lets running tasks end before the fake's own members go away.
  ~FakeApp() override {
    tasks_->join();
    blocking_->join();
  }

  std::expected<std::shared_ptr<webshell::Window>, std::string> build_window(webshell::WindowConfig config) override {
    std::lock_guard lock(mutex_);
    built_.push_back(config);
    if (build_error_) return std::unexpected(*build_error_);
    auto w = std::make_shared<FakeWindow>(config.label, config.url);
    windows_[config.label] = w;
    return w;
  }
  std::shared_ptr<webshell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::vector<std::shared_ptr<webshell::Window>> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<webshell::Window>> out;
    for (auto& [k, w] : windows_) out.push_back(w);
    return out;
  }
  webshell::Status emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Status emit_json_text(std::string_view, std::string) override { return {}; }
  webshell::Status emit_to(std::string_view, std::string_view, const webshell::Json&) override { return {}; }
  void listen(std::string, std::function<void(const webshell::Json&)>) override {}
  bool exit(int) override { return true; }
  const webshell::PackageInfo& package() const override { return package_; }
  const webshell::AssetSource* assets() const override { return nullptr; }

  std::shared_ptr<FakeWindow> add_window(const std::string& label, const std::string& url) {
    auto w = std::make_shared<FakeWindow>(label, url);
    std::lock_guard lock(mutex_);
    windows_[label] = w;
    return w;
  }
  std::shared_ptr<FakeWindow> fake(const std::string& label) {
    return std::static_pointer_cast<FakeWindow>(get_window(label));
  }
  std::vector<webshell::WindowConfig> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }
  void fail_builds(std::string error) {
    std::lock_guard lock(mutex_);
    build_error_ = std::move(error);
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<webshell::Window>> windows_;
  std::vector<webshell::WindowConfig> built_;
  std::optional<std::string> build_error_;
  webshell::PackageInfo package_;
};

struct Answer {
  bool ok = false;
  std::string json;  // the JSON text sent to the page
  bool operator==(const Answer&) const = default;
};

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
    return webshell::Reply([self](bool ok, std::string json) {
      std::lock_guard lock(self->mutex);
      self->answers.push_back({ok, std::move(json)});
      self->cv.notify_all();
    });
  }
  std::optional<Answer> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(state_->mutex);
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

// A private directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavet-dispatch-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void write_script(const std::filesystem::path& p, const std::string& body) {
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
}

inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until `p` exists (a program that is not waited for writes it).
inline bool wait_for_file(const std::filesystem::path& p, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (std::filesystem::exists(p)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::filesystem::exists(p);
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kavet::testing
