// The application of the GTK framework: the window registry, events, the webview profile and
// the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "window_gtk.hpp"
#include "webshell/app.hpp"

namespace webshell {

// AppImpl holds this through a shared_ptr and hands out references and raw pointers into it, so
// the object has to outlive every use of those.
struct AppBuilder::Settings {
  // Returns whether it took the command: on false, or when the handler is empty, handle_ipc
  // rejects the call as not found. Commands starting with "plugin:" never reach it.
  CommandHandler handler;
  std::function<Status(App&)> setup;
  // An empty policy means refusal: handle_ipc then rejects the call before its body is read.
  AccessPolicy access;
  // May be null; on_app_scheme then answers 404 for each request.
  std::shared_ptr<const AssetSource> assets;
  PackageInfo package;
  const std::uint8_t* icon = nullptr;
  OwnPages own_pages;
  ExternalOpener opener;
};

namespace gtk {

inline constexpr const char* kAppScheme = "kv-app";
inline constexpr const char* kIpcScheme = "kv-ipc";
// Compared as a whole with a request's Origin header to set CallSource::local, so it has no
// trailing slash. The scheme and host must stay in step with kAppScheme and the host tested in
// on_app_scheme.
inline constexpr const char* kLocalOrigin = "kv-app://localhost";

class AppImpl final : public App {
 public:
  explicit AppImpl(std::shared_ptr<AppBuilder::Settings> s) : settings_(std::move(s)) {}

  std::expected<std::shared_ptr<Window>, std::string> build_window(WindowConfig config) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  std::vector<std::shared_ptr<Window>> windows() override;

  Status emit(std::string_view event, const Json& payload) override;
  Status emit_json_text(std::string_view event, std::string json_text) override;
  Status emit_to(std::string_view target, std::string_view event, const Json& payload) override;
  void listen(std::string event, std::function<void(const Json&)> handler) override;

  bool exit(int code) override;

  const PackageInfo& package() const override { return settings_->package; }
  // Borrowed from settings_, which keeps ownership; null when the application has no assets.
  const AssetSource* assets() const override { return settings_->assets.get(); }

  std::expected<int, std::string> run(int argc, char** argv);

  // Page listener registry for the event service (main thread).
  void page_listen(const std::string& webview_label, const std::string& event);

  const AppBuilder::Settings& settings() const { return *settings_; }
  // A null result makes handle_ipc refuse the request, preflights included.
  std::shared_ptr<WindowImpl> window_for_view(WebKitWebView* view);
  void forget_window(const std::string& label);

  // The scheme handlers (asset_scheme_gtk.cpp, command_channel_gtk.cpp).
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  // Static because WebKit takes a plain C callback; `self` carries the AppImpl, which must
  // therefore live as long as requests can arrive.
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);

 private:
  Status emit_impl(std::optional<std::string> target, std::string event, std::string json_text);
  std::expected<std::shared_ptr<Window>, std::string> build_on_main(const WindowConfig& config);
  void init_context();
  void handle_ipc(WebKitURISchemeRequest* request);

  std::shared_ptr<AppBuilder::Settings> settings_;
  WebKitWebContext* context_ = nullptr;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  std::mutex native_mutex_;
  // A multimap, so one event name can have several handlers.
  std::multimap<std::string, std::function<void(const Json&)>> native_listeners_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> loop_running_{false};
};

}  // namespace gtk
}  // namespace webshell
