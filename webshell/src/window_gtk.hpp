// A window of the GTK framework: a top-level GTK window holding one WebKit web view. Every
// operation runs on the main thread; called from another thread it waits for the main loop.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "webshell/app.hpp"

namespace webshell::gtk {

inline const std::string kWindowGone = "the window is closed";

// Past MainThread::kCallWait the answer is MainThread::kNoAnswer (slow, not gone).
template <typename F>
auto on_main(F&& fn) -> std::invoke_result_t<F> {
  return MainThread::call(std::forward<F>(fn));
}

class AppImpl;

class WindowImpl final : public Window {
 public:
  WindowImpl(AppImpl* app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  bool alive() const override { return alive_.load(); }

  Status show() override;
  Status set_focus() override;
  Status set_fullscreen(bool on) override;
  Status maximize() override;
  Status unmaximize() override;
  Status set_inner_size(double width, double height) override;
  Status center() override;
  Status close() override;
  Status set_decorations(bool on) override;
  std::expected<std::string, std::string> current_url() override;
  Status clear_all_browsing_data() override;
  Status navigate(const std::string& url) override;
  Status evaluate_script(const std::string& js) override;
  std::expected<Json, std::string> query(std::string_view what) override;
  Status on_event(std::function<void(const WindowEvent&)> handler) override;
  Status on_load_failed(std::function<std::optional<std::string>(const LoadFailure&)> handler) override;

  // Main thread only.
  void attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
  }
  WebKitWebView* view() const { return view_; }
  AppImpl* app() const { return app_; }
  void fire(WindowEventKind kind);
  void destroyed();
  std::optional<std::string> handle_load_failed(const LoadFailure& f) {
    if (!load_failed_) return std::nullopt;
    return load_failed_(f);
  }
  bool has_load_failed_handler() const { return static_cast<bool>(load_failed_); }
  std::set<std::string> listened_events;  // events the page asked for (main thread only)
  // A top document answered with an HTTP error, stopped until its load reports the failure.
  std::optional<LoadFailure> pending_http_failure;
  // The smallest size the window may get (its geometry hint), if it has one.
  std::optional<std::pair<int, int>> min_size;
  // Something dragged over the view; dropped, it must not become the page. Main thread only.
  void note_dragged(const std::string& address);
  bool was_dropped(const std::string& target);
  // A link to elsewhere followed by a document not ours, whose frame is known only at its
  // response: remembered until then. Main thread only.
  void expect_link_response(const std::string& target);
  bool take_link_response(const std::string& target);
  // The size last asked for, until the window reports it: GTK answers the old size until then,
  // and centring right after a resize must use the new one.
  std::optional<std::pair<int, int>> requested_size;

 private:
  std::shared_ptr<WindowImpl> shared() { return std::static_pointer_cast<WindowImpl>(shared_from_this()); }
  template <typename F>
  Status with_window(F fn) {
    return on_main([self = shared(), fn = std::move(fn)]() -> Status {
      if (!self->window_) return std::unexpected(kWindowGone);
      return fn(self->window_, self->view_);
    });
  }

  AppImpl* app_;
  std::string label_;
  std::atomic<bool> alive_{true};
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<std::function<void(const WindowEvent&)>> event_handlers_;
  std::function<std::optional<std::string>(const LoadFailure&)> load_failed_;
  std::map<std::string, std::chrono::steady_clock::time_point> dragged_;  // address -> noted until
  std::set<std::string> link_responses_;
  int pending_clears_ = 0;
  std::optional<std::string> deferred_navigation_;
};

// Connects a signal whose user data is a weak reference to the window; the reference is freed
// with the connection, so a handler never sees a window that is gone.
void connect_window_signal(gpointer instance, const char* signal, GCallback callback,
                           const std::weak_ptr<WindowImpl>& window);

// The window a signal's user data names, or null once it is gone.
inline std::shared_ptr<WindowImpl> signal_window(gpointer data) {
  return static_cast<std::weak_ptr<WindowImpl>*>(data)->lock();
}

}  // namespace webshell::gtk
