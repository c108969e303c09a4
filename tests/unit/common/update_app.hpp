// The application the update commands' tests hand to them: managed state comes from the real
// App base; events and the exit request are recorded. Shared by the Linux and Windows builds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "webshell/app.hpp"

namespace kavet::testing {

class UpdateApp : public webshell::App {
 public:
  std::expected<std::shared_ptr<webshell::Window>, std::string> build_window(webshell::WindowConfig) override {
    return std::unexpected(std::string("no windows here"));
  }
  std::shared_ptr<webshell::Window> get_window(std::string_view) override { return nullptr; }
  std::vector<std::shared_ptr<webshell::Window>> windows() override { return {}; }
  webshell::Status emit(std::string_view, const webshell::Json&) override { return {}; }
  webshell::Status emit_json_text(std::string_view event, std::string json_text) override {
    std::lock_guard lock(mutex);
    events.emplace_back(std::string(event), std::move(json_text));
    return {};
  }
  webshell::Status emit_to(std::string_view, std::string_view, const webshell::Json&) override { return {}; }
  void listen(std::string, std::function<void(const webshell::Json&)>) override {}
  bool exit(int code) override {
    exit_code = code;
    exit_at = std::chrono::steady_clock::now();
    exits++;
    return true;
  }
  const webshell::PackageInfo& package() const override { return info; }
  const webshell::AssetSource* assets() const override { return nullptr; }

  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> events;
  std::atomic<int> exits{0};
  std::atomic<int> exit_code{-1};
  std::chrono::steady_clock::time_point exit_at;
  webshell::PackageInfo info;
};

// Apps handed to an exit thread must outlive it; they stay reachable here and are never freed.
template <typename App>
App& new_leaked_app() {
  static std::mutex mutex;
  static auto* apps = new std::vector<App*>();
  std::lock_guard lock(mutex);
  apps->push_back(new App());
  return *apps->back();
}

}  // namespace kavet::testing
