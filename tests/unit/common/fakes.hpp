// Recording stand-ins for the framework's window and application, a private temporary folder
// and a scoped environment variable, shared by the unit tests of the shell.
#pragma once

#include "common/temp_dir.hpp"

#include <stdlib.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "webshell/app.hpp"

namespace kavet::testing {

// Records the operations asked of a window, by name ("show", "size(1280x800)", "navigate <url>").
class FakeWindow : public webshell::Window {
 public:
  FakeWindow(std::string label, std::string url) : label_(std::move(label)), url_(std::move(url)) {}

  const std::string& label() const override { return label_; }
  bool alive() const override {
    std::lock_guard lock(mutex_);
    return !gone_;
  }

  webshell::Status show() override { return record("show"); }
  webshell::Status set_focus() override { return record("set_focus"); }
  webshell::Status set_fullscreen(bool on) override { return record(on ? "fullscreen(on)" : "fullscreen(off)"); }
  webshell::Status maximize() override { return record("maximize"); }
  webshell::Status unmaximize() override { return record("unmaximize"); }
  webshell::Status set_inner_size(double w, double h) override {
    std::ostringstream s;
    // The stream's default format drops a zero fraction, so 1280.0 is written as 1280, and tests
    // must spell the name that way.
    s << "size(" << w << "x" << h << ")";
    return record(s.str());
  }
  webshell::Status center() override { return record("center"); }
  webshell::Status close() override { return record("close"); }
  webshell::Status set_decorations(bool on) override { return record(on ? "decorations(on)" : "decorations(off)"); }
  // Not recorded in calls_. A closed window is reported before an unreadable address, so
  // close_now() wins over url_fails().
  std::expected<std::string, std::string> current_url() override {
    std::lock_guard lock(mutex_);
    if (gone_) return std::unexpected(std::string(kClosed));
    if (!url_ok_) return std::unexpected(std::string("no address"));
    return url_;
  }
  webshell::Status clear_all_browsing_data() override { return record("clear"); }
  // Leaves url_ alone: current_url() keeps giving the constructor's address after a navigation.
  webshell::Status navigate(const std::string& url) override { return record("navigate " + url); }
  // The script text is dropped, so tests can see that a script ran and how often, but not which
  // one.
  webshell::Status evaluate_script(const std::string&) override { return record("eval"); }
  // Handlers are kept for handler_count() and are not called here. Registration succeeds even
  // after close_now(), as it does not go through record().
  webshell::Status on_event(std::function<void(const webshell::WindowEvent&)> handler) override {
    std::lock_guard lock(mutex_);
    handlers_.push_back(std::move(handler));
    return {};
  }
  webshell::Status on_load_failed(
      std::function<std::optional<std::string>(const webshell::LoadFailure&)>) override {
    return {};
  }

  // Makes the operation of that recorded name fail with `error` ("failed: <name>" when none).
  void fail(const std::string& op, std::optional<std::string> error = std::nullopt) {
    // The key must be the whole recorded text, arguments included: "size(1280x800)" fails that one
    // size, while "size" alone matches nothing. The failure stays in force for later calls, and a
    // second call for the same name replaces the error.
    std::lock_guard lock(mutex_);
    failures_[op] = error ? std::move(*error) : "failed: " + op;
  }
  void url_fails() {
    std::lock_guard lock(mutex_);
    url_ok_ = false;
  }
  // From now on every operation fails as on a closed window.
  void close_now() {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  // Gives a copy made under the lock, so a test can compare it while other threads go on
  // recording.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::size_t handler_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
  }

 private:
  static constexpr const char* kClosed = "the window is closed";

  // Common path of the recorded operations. The call is logged before the checks, so a failed
  // attempt still shows up in calls(). A closed window's error comes before one set with fail().
  webshell::Status record(const std::string& op) {
    std::lock_guard lock(mutex_);
    calls_.push_back(op);
    if (gone_) return std::unexpected(std::string(kClosed));
    if (auto it = failures_.find(op); it != failures_.end()) return std::unexpected(it->second);
    return {};
  }

  std::string label_;
  std::string url_;
  bool url_ok_ = true;
  bool gone_ = false;
  // Guards the members below and the two flags; label_ and url_ are fixed at construction. Mutable
  // because const readers such as alive() and calls() lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::map<std::string, std::string> failures_;
  std::vector<std::function<void(const webshell::WindowEvent&)>> handlers_;
};

// Keeps the windows it builds or is given; events go nowhere.
class FakeApp : public webshell::App {
 public:
  // Lets running tasks end before the fake's own members go away.
  ~FakeApp() override { join_pools(); }

  // The configuration is stored before the error check, so built() lists refused builds as well. A
  // second window with the same label takes the first one's place in windows_, though holders of
  // the first keep it alive.
  std::expected<std::shared_ptr<webshell::Window>, std::string> build_window(webshell::WindowConfig config) override {
    std::lock_guard lock(mutex_);
    built_.push_back(config);
    if (build_error_) return std::unexpected(*build_error_);
    auto w = std::make_shared<FakeWindow>(config.label, config.url);
    windows_[config.label] = w;
    return w;
  }
  // The map compares std::string keys, so the view is copied into one for the lookup.
  std::shared_ptr<webshell::Window> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  // The order is that of the labels, not of creation, because the map is sorted by key.
  std::vector<std::shared_ptr<webshell::Window>> windows() override {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<webshell::Window>> out;
    for (auto& [k, w] : windows_) out.push_back(w);
    return out;
  }
  // Events report success and leave no trace, so code under test takes its normal path.
  webshell::Status emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Status emit_json_text(std::string_view, std::string) override { return {}; }
  webshell::Status emit_to(std::string_view, std::string_view, const webshell::Json&) override { return {}; }
  void listen(std::string, std::function<void(const webshell::Json&)>) override {}
  bool exit(int) override { return true; }
  const webshell::PackageInfo& package() const override { return package_; }
  const webshell::AssetSource* assets() const override { return nullptr; }

  // Puts a window in place without a build: it does not appear in built() and ignores an error set
  // with fail_builds().
  std::shared_ptr<FakeWindow> add_window(const std::string& label, const std::string& url) {
    auto w = std::make_shared<FakeWindow>(label, url);
    std::lock_guard lock(mutex_);
    windows_[label] = w;
    return w;
  }
  // The static cast holds because build_window() and add_window() are the two places that fill
  // windows_, and both make a FakeWindow. An unknown label gives null. get_window() takes mutex_,
  // which is not recursive, so it must not be held here.
  std::shared_ptr<FakeWindow> fake(const std::string& label) {
    return std::static_pointer_cast<FakeWindow>(get_window(label));
  }
  std::vector<webshell::WindowConfig> built() {
    std::lock_guard lock(mutex_);
    return built_;
  }
  // Stays in force for later builds; nothing here clears it.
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

// A private directory removed at the end of the test.
using TempDir = ::kavet::testing::TempDir;

// Sets (or, with nullopt, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  // The old value is copied before the change, since setenv or unsetenv may invalidate the pointer
  // getenv returned. The change applies to the whole process, so other threads and child processes
  // see it too.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset is removed again rather than left empty. Nested objects for one
  // variable restore correctly when destroyed in reverse order, as scopes do.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Holds the caller's pointer, not a copy, so the name must outlive the object; a string literal
  // does.
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kavet::testing
