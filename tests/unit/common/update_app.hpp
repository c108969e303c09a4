// What the update commands' tests of the Linux and Windows builds share: the application they
// hand to the commands (managed state from the real App base; events and the exit request are
// recorded) and the commands called as the page calls them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.hpp"
#include "main/update.hpp"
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

// The three update commands as the page calls them, on an app that is never freed (an exit
// thread may still hold it); a begin or chunk that fails fails the test.
template <typename App>
class UpdateSteps {
 protected:
  std::string begin(const std::string& name, std::uint64_t total) {
    auto path = kavet::update_begin(app, name, total);
    EXPECT_TRUE(path) << path.error();
    return path ? *path : "";
  }
  std::uint64_t chunk(const std::string& bytes) {
    auto n = kavet::update_chunk(app, encode_base64(bytes, false));
    EXPECT_TRUE(n) << n.error();
    return n ? *n : 0;
  }
  std::string error_of_install() {
    auto r = kavet::update_install(app);
    return r ? "ok" : r.error();
  }

  App& app = new_leaked_app<App>();
};

}  // namespace kavet::testing
