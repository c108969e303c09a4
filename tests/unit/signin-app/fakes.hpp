// Stand-ins for the framework's window and application, and helpers for a private sign-in
// directory and environment.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace kavet::signin_app_testing {

// Records the operations the sign-in code asks of a window.
class FakeWindow : public webshell::Window {
 public:
  FakeWindow(std::string label, std::string url) : label_(std::move(label)), url_(std::move(url)) {}

  const std::string& label() const override { return label_; }
  bool alive() const override { return !gone_; }
  webshell::Status show() override { return record("show"); }
  webshell::Status set_focus() override { return record("set_focus"); }
  webshell::Status set_fullscreen(bool) override { return record("fullscreen"); }
  webshell::Status maximize() override { return record("maximize"); }
  webshell::Status unmaximize() override { return record("unmaximize"); }
  webshell::Status set_inner_size(double, double) override { return record("size"); }
  webshell::Status center() override { return record("center"); }
  webshell::Status close() override { return record("close"); }
  webshell::Status set_decorations(bool) override { return record("decorations"); }
  std::expected<std::string, std::string> current_url() override {
    std::lock_guard lock(mutex_);
    if (gone_) return std::unexpected(std::string("the window is closed"));
    return url_;
  }
  webshell::Status clear_all_browsing_data() override { return record("clear"); }
  webshell::Status navigate(const std::string& url) override { return record("navigate " + url); }
  webshell::Status evaluate_script(const std::string&) override { return record("eval"); }
  webshell::Status on_event(std::function<void(const webshell::WindowEvent&)> handler) override {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
    return {};
  }
  webshell::Status on_load_failed(std::function<std::optional<std::string>(const webshell::LoadFailure&)>) override {
    return {};
  }

  // From now on every operation fails as on a closed window.
  void close_now() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  void fail(const std::string& op) {
    std::lock_guard lock(mutex_);
    failing_.push_back(op);
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t handler_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }

 private:
  webshell::Status record(const std::string& op) {
    std::lock_guard lock(mutex_);
    calls_.push_back(op);
    if (gone_) return std::unexpected(std::string("the window is closed"));
    for (const auto& f : failing_)
      if (op.rfind(f, 0) == 0) return std::unexpected(std::string("failed: ") + op);
    return {};
  }

  std::string label_;
  std::string url_;
  bool gone_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::string> failing_;
  std::vector<std::function<void(const webshell::WindowEvent&)>> handlers_;
};

class FakeApp : public webshell::App {
 public:
  ~FakeApp() override {
    tasks_->join();
    blocking_->join();
  }
  std::expected<std::shared_ptr<webshell::Window>, std::string> build_window(webshell::WindowConfig) override {
    return std::unexpected(std::string("no windows here"));
  }
  std::shared_ptr<webshell::Window> get_window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<webshell::Window>> windows() override { return {}; }
  webshell::Status emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Status emit_json_text(std::string_view, std::string) override { return {}; }
  webshell::Status emit_to(std::string_view, std::string_view, const webshell::Json&) override { return {}; }
  void listen(std::string, std::function<void(const webshell::Json&)>) override {}
  bool exit(int) override { return true; }
  const webshell::PackageInfo& package() const override { return package_; }
  const webshell::AssetSource* assets() const override { return nullptr; }

 private:
  webshell::PackageInfo package_;
};

// A private directory removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavet-signin-app-XXXXXX").string();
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

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; }

}  // namespace kavet::signin_app_testing
