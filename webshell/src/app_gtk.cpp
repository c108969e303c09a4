// The framework on GTK 3 and WebKitGTK: windows, the persistent webview profile, the asset and
// command-channel schemes, events and the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "call_body.hpp"
#include "core_services.hpp"
#include "load_errors.hpp"
#include "shell_api.hpp"
#include "webshell/app.hpp"

namespace webshell {

// Everything the builder collects before the application starts. The setters fill one shared
// instance, and run() hands that same instance to AppImpl, whose scheme handlers read the access
// policy, the assets and the command handler from it on each request. Unset members have a
// meaning: no access policy refuses every command, no assets answers 404, and no icon leaves the
// GTK default.
struct AppBuilder::Settings {
  CommandHandler handler;
  std::function<Status(App&)> setup;
  AccessPolicy access;
  std::shared_ptr<const AssetSource> assets;
  PackageInfo package;
  const std::uint8_t* icon = nullptr;
};

std::shared_ptr<AppBuilder::Settings> AppBuilder::make_settings() { return std::make_shared<Settings>(); }
// Each setter replaces the earlier value and returns the builder, so calls can be chained in any
// order and the last one for a member wins.
AppBuilder& AppBuilder::invoke_handler(CommandHandler h) { settings_->handler = std::move(h); return *this; }
AppBuilder& AppBuilder::setup(std::function<Status(App&)> s) { settings_->setup = std::move(s); return *this; }
AppBuilder& AppBuilder::access_policy(AccessPolicy p) { settings_->access = std::move(p); return *this; }
AppBuilder& AppBuilder::assets(std::shared_ptr<const AssetSource> a) { settings_->assets = std::move(a); return *this; }
AppBuilder& AppBuilder::package(PackageInfo info) { settings_->package = std::move(info); return *this; }
// Keeps the pointer without copying the pixels. run() reads them as 16 by 16 RGBA, 16 * 16 * 4 =
// 1024 bytes, and the pixbuf built there refers to the same memory, so the buffer must outlive the
// run.
AppBuilder& AppBuilder::default_icon(const std::uint8_t* rgba16) { settings_->icon = rgba16; return *this; }

namespace {

constexpr const char* kAppScheme = "kv-app";
constexpr const char* kIpcScheme = "kv-ipc";
// The exact Origin that marks a call as local in handle_ipc. It is compared as a whole string, so
// it must stay in step with kAppScheme and with the host that on_app_scheme serves.
constexpr const char* kLocalOrigin = "kv-app://localhost";
const std::string kWindowGone = "the window is closed";

// Past MainThread::kCallWait the answer is MainThread::kNoAnswer (slow, not gone).
template <typename F>
auto on_main(F&& fn) -> std::invoke_result_t<F> {
  return MainThread::call(std::forward<F>(fn));
}

// Resolves a base directory. A variable that is set but empty counts as unset. With HOME=/home/u
// and no XDG_CACHE_HOME, the fallback ".cache" gives /home/u/.cache; without a usable HOME it
// gives /tmp/.cache.
std::string xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallback_under_home;
}

class AppImpl;

// One top-level window with its single webview. The public methods can be called from other
// threads because they hop to the main thread through on_main, and there they test window_ first,
// since the GTK window may have been destroyed before the closure ran. The object itself may
// outlive its GTK window; calls then answer kWindowGone.
class WindowImpl final : public Window {
 public:
  WindowImpl(AppImpl* app, std::string label) : app_(app), label_(std::move(label)) {}

  const std::string& label() const override { return label_; }
  // Reads an atomic, so unlike the other state queries it needs no trip to the main thread.
  bool alive() const override { return alive_.load(); }

  Status show() override {
    return with_window([](GtkWindow* w, WebKitWebView*) -> Status {
      gtk_widget_show(GTK_WIDGET(w));
      return {};
    });
  }
  Status set_focus() override {
    return with_window([](GtkWindow* w, WebKitWebView* v) -> Status {
      gtk_window_present(w);
      // Presenting the window raises it, but keys reach the page only when the webview widget
      // inside holds the focus.
      gtk_widget_grab_focus(GTK_WIDGET(v));
      return {};
    });
  }
  Status set_fullscreen(bool on) override {
    return with_window([on](GtkWindow* w, WebKitWebView*) -> Status {
      if (on) gtk_window_fullscreen(w); else gtk_window_unfullscreen(w);
      return {};
    });
  }
  Status maximize() override {
    return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_maximize(w); return {}; });
  }
  Status unmaximize() override {
    return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_unmaximize(w); return {}; });
  }
  Status set_inner_size(double width, double height) override {
    return with_window([self = shared(), width, height](GtkWindow* w, WebKitWebView*) -> Status {
      // Rounds to the nearest pixel before checking: 799.5 becomes 800, while 0.4 becomes 0 and is
      // refused. GTK needs at least 1 in both directions.
      int iw = static_cast<int>(width + 0.5), ih = static_cast<int>(height + 0.5);
      if (iw < 1 || ih < 1) return std::unexpected(std::string("invalid window size"));
      gtk_window_resize(w, iw, ih);
      // Remembered for center() and dropped by the configure-event handler once GTK reports
      // exactly this size.
      self->requested_size = std::make_pair(iw, ih);
      return {};
    });
  }
  // The size last asked for, until the window reports it: GTK answers the old size until then,
  // and centring right after a resize must use the new one.
  std::optional<std::pair<int, int>> requested_size;
  Status center() override {
    return with_window([self = shared()](GtkWindow* w, WebKitWebView*) -> Status {
      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
      // A window that has not been realized has no GdkWindow and so no monitor of its own. The
      // primary monitor stands in, and since a display may have no primary one, the first monitor
      // is tried next.
      GdkMonitor* mon = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                            : gdk_display_get_primary_monitor(display);
      if (!mon) mon = gdk_display_get_monitor(display, 0);
      if (!mon) return std::unexpected(std::string("no monitor to centre the window on"));
      GdkRectangle area;
      gdk_monitor_get_workarea(mon, &area);
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      // A pending resize overrides what GTK just reported, because that is still the old size.
      if (self->requested_size) std::tie(width, height) = *self->requested_size;
      // The offset of the work area matters on a second monitor or beside a panel. With an area at
      // x 1920 that is 1280 wide and a window 800 wide, the result is 1920 + (1280 - 800) / 2 =
      // 2160.
      gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
      return {};
    });
  }
  // Asks for a close as the title bar button does. The object counts as alive until the destroy
  // signal reaches destroyed(), so success here does not mean that the window is already gone.
  Status close() override {
    return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_close(w); return {}; });
  }
  Status set_decorations(bool on) override {
    return with_window([on](GtkWindow* w, WebKitWebView*) -> Status {
      gtk_window_set_decorated(w, on);
      return {};
    });
  }
  std::expected<std::string, std::string> current_url() override {
    return on_main([self = shared()]() -> std::expected<std::string, std::string> {
      if (!self->window_) return std::unexpected(kWindowGone);
      const char* uri = webkit_web_view_get_uri(self->view_);
      if (!uri) return std::unexpected(std::string("the webview has no address"));
      return std::string(uri);
    });
  }
  Status clear_all_browsing_data() override;
  Status navigate(const std::string& url) override {
    return on_main([self = shared(), url]() -> Status {
      if (!self->window_) return std::unexpected(kWindowGone);
      // A navigation asked for after clearing the browsing data waits for the clearing, so
      // the next request never carries the old cookies.
      if (self->pending_clears_ > 0) {
        // Only the latest address is kept, so a second navigate during the clearing replaces the
        // first. The caller gets success at once, and the load starts in the completion callback
        // of clear_all_browsing_data().
        self->deferred_navigation_ = url;
        return {};
      }
      webkit_web_view_load_uri(self->view_, url.c_str());
      return {};
    });
  }
  // Starts the script and returns without waiting. No completion callback is passed, so neither
  // the script's result nor an exception thrown in it reaches the caller.
  Status evaluate_script(const std::string& js) override {
    return with_window([js](GtkWindow*, WebKitWebView* v) -> Status {
      webkit_web_view_evaluate_javascript(v, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
      return {};
    });
  }
  std::expected<Json, std::string> query(std::string_view what) override;
  // Adds to the handlers already registered, in contrast to on_load_failed(), which keeps a single
  // handler and replaces it.
  Status on_event(std::function<void(const WindowEvent&)> handler) override {
    return on_main([self = shared(), handler = std::move(handler)]() mutable -> Status {
      if (!self->window_) return std::unexpected(kWindowGone);
      self->event_handlers_.push_back(std::move(handler));
      return {};
    });
  }
  // The handler returns the HTML of a replacement page, or nothing to show no page. Just having a
  // handler changes how the load-failed signals are answered, see has_load_failed_handler().
  Status on_load_failed(std::function<std::optional<std::string>(const LoadFailure&)> handler) override {
    return on_main([self = shared(), handler = std::move(handler)]() mutable -> Status {
      if (!self->window_) return std::unexpected(kWindowGone);
      self->load_failed_ = std::move(handler);
      return {};
    });
  }

  // Main thread only.
  void attach(GtkWindow* window, WebKitWebView* view) {
    window_ = window;
    view_ = view;
  }
  WebKitWebView* view() const { return view_; }
  AppImpl* app() const { return app_; }
  void fire(WindowEventKind kind) {
    WindowEvent ev{kind};
    auto handlers = event_handlers_;  // a handler may register another
    for (auto& h : handlers) h(ev);
  }
  // Runs from the GTK destroy signal. alive_ drops first, so a handler of the Destroyed event
  // already sees a dead window. The pointers are cleared next, which makes closures still queued
  // for the main thread answer kWindowGone, and the callbacks are released with whatever they
  // captured.
  void destroyed() {
    alive_ = false;
    fire(WindowEventKind::Destroyed);
    window_ = nullptr;
    view_ = nullptr;
    event_handlers_.clear();
    load_failed_ = nullptr;
  }
  std::optional<std::string> handle_load_failed(const LoadFailure& f) {
    if (!load_failed_) return std::nullopt;
    return load_failed_(f);
  }
  bool has_load_failed_handler() const { return static_cast<bool>(load_failed_); }
  std::set<std::string> listened_events;  // events the page asked for (main thread only)

 private:
  // Closures capture this strong pointer rather than a bare this, so the object exists for as long
  // as a queued closure may still run.
  std::shared_ptr<WindowImpl> shared() { return std::static_pointer_cast<WindowImpl>(shared_from_this()); }
  // The common path of the simple window operations: hop to the main thread, refuse if the window
  // is gone, then pass both live widgets to fn. Since fn may run on another thread than the
  // caller's, it must own or copy what it captures.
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
  // Counts clearings in flight, since several can overlap. Main thread only, like
  // deferred_navigation_, so neither needs a lock.
  int pending_clears_ = 0;
  std::optional<std::string> deferred_navigation_;
};

// Owns the windows, the web context and the event listeners. Two separate mutexes guard the window
// map and the native listeners, and neither is held while a listener or window handler runs, so
// those may call back into the application.
class AppImpl final : public App {
 public:
  explicit AppImpl(std::shared_ptr<AppBuilder::Settings> s) : settings_(std::move(s)) {}

  std::expected<std::shared_ptr<Window>, std::string> build_window(WindowConfig config) override {
    return on_main([this, config = std::move(config)]() -> std::expected<std::shared_ptr<Window>, std::string> {
      return build_on_main(config);
    });
  }

  std::shared_ptr<Window> get_window(std::string_view label) override {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }

  // Returns a copy of the list, ordered by label, so callers can walk it without the lock while
  // windows are opened or closed. A window in the copy may therefore already be dead.
  std::vector<std::shared_ptr<Window>> windows() override {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<Window>> out;
    for (auto& [_, w] : windows_) out.push_back(w);
    return out;
  }

  Status emit(std::string_view event, const Json& payload) override {
    // The replace mode turns invalid UTF-8 in a string into the replacement character; the default
    // mode would throw from here.
    return emit_json_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  Status emit_json_text(std::string_view event, std::string json_text) override {
    // The text becomes part of a page script: only a JSON value may go there.
    if (!Json::accept(json_text)) return std::unexpected(std::string("the event payload is not JSON"));
    return emit_impl(std::nullopt, std::string(event), std::move(json_text));
  }

  // Needs no check like the one in emit_json_text(), because the text comes straight from the
  // serializer. The target limits pages only: native listeners receive the event whatever the
  // target is, and a label that matches no window is not an error.
  Status emit_to(std::string_view target, std::string_view event, const Json& payload) override {
    return emit_impl(std::string(target), std::string(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  }

  void listen(std::string event, std::function<void(const Json&)> handler) override {
    std::lock_guard lock(native_mutex_);
    // A multimap, so one event can have several handlers; those of the same event run in the order
    // they were added.
    native_listeners_.emplace(std::move(event), std::move(handler));
  }

  // The code is stored before the quit is posted, so run() finds it when the loop returns. The
  // answer tells whether a loop was there to stop: during setup it is false, and only the code is
  // recorded.
  bool exit(int code) override {
    exit_code_ = code;
    if (!loop_running_.load()) return false;
    // exit() may be called from any thread, while gtk_main_quit has to run on the one that owns
    // the loop.
    MainThread::invoke([] { gtk_main_quit(); });
    return true;
  }

  const PackageInfo& package() const override { return settings_->package; }
  const AssetSource* assets() const override { return settings_->assets.get(); }

  std::expected<int, std::string> run(int argc, char** argv);

  // Page listener registry for the event service (main thread).
  void page_listen(const std::string& webview_label, const std::string& event) {
    auto w = std::static_pointer_cast<WindowImpl>(get_window(webview_label));
    if (w) w->listened_events.insert(event);
  }

 private:
  Status emit_impl(std::optional<std::string> target, std::string event, std::string json_text) {
    // Native listeners run on the calling thread; page listeners through the main loop.
    std::vector<std::function<void(const Json&)>> natives;
    {
      // The handlers are copied out under the lock and called after it is released. A handler that
      // calls listen() or emits another event would otherwise lock the same mutex twice.
      std::lock_guard lock(native_mutex_);
      auto range = native_listeners_.equal_range(event);
      for (auto it = range.first; it != range.second; ++it) natives.push_back(it->second);
    }
    if (!natives.empty()) {
      // Parsed only if someone listens natively, and once for all of them.
      Json parsed = Json::parse(json_text, nullptr, false);
      for (auto& n : natives) n(parsed);
    }
    // Builds a guarded call, for example
    // window.__KV_SHELL__&&window.__KV_SHELL__.__dispatch("saved",{"id":7}); so that a document
    // without the shell object does nothing. Writing the event name through Json quotes and
    // escapes it, which keeps a quote in the name from ending the string.
    std::string js = "window.__KV_SHELL__&&window.__KV_SHELL__.__dispatch(" + Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
                     json_text + ");";
    // The window list is read when this runs, not when the event was emitted, so a window closed
    // in between is skipped. Reading listened_events is allowed here because this is the main
    // thread.
    MainThread::invoke([this, target = std::move(target), event, js = std::move(js)] {
      for (auto& w : windows()) {
        auto impl = std::static_pointer_cast<WindowImpl>(w);
        if (target && impl->label() != *target) continue;
        if (!impl->listened_events.count(event)) continue;
        (void)impl->evaluate_script(js);
      }
    });
    return {};
  }

  std::expected<std::shared_ptr<Window>, std::string> build_on_main(const WindowConfig& config);
  void init_context();
  static void on_app_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_ipc_scheme(WebKitURISchemeRequest* request, gpointer self);
  void handle_ipc(WebKitURISchemeRequest* request);
  // Maps a request back to the window it came from. The pointer must not be null: a destroyed
  // window has a null view and would match it. Returns null for a view that belongs to no
  // registered window.
  std::shared_ptr<WindowImpl> window_for_view(WebKitWebView* view) {
    std::lock_guard lock(windows_mutex_);
    for (auto& [_, w] : windows_) {
      auto impl = std::static_pointer_cast<WindowImpl>(w);
      if (impl->view() == view) return impl;
    }
    return nullptr;
  }
  // Drops the map's reference; the destroy handler still holds its own, which also keeps the label
  // passed by reference valid. The emptiness test is made under the lock, the quit after it.
  // Closing the last window ends the main loop, but during setup there is no loop to quit and
  // run() looks at the map itself.
  void forget_window(const std::string& label) {
    bool empty;
    {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(label);
      empty = windows_.empty();
    }
    if (empty && loop_running_.load()) gtk_main_quit();
  }

  std::shared_ptr<AppBuilder::Settings> settings_;
  // Null until init_context() has run; build_on_main() uses that to refuse windows requested too
  // early.
  WebKitWebContext* context_ = nullptr;
  std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>> windows_;
  std::mutex native_mutex_;
  std::multimap<std::string, std::function<void(const Json&)>> native_listeners_;
  std::atomic<int> exit_code_{0};
  std::atomic<bool> loop_running_{false};

  friend class WindowImpl;
};

Status WindowImpl::clear_all_browsing_data() {
  return on_main([self = shared()]() -> Status {
    if (!self->window_) return std::unexpected(kWindowGone);
    WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(self->view_);
    if (!mgr) return std::unexpected(std::string("the webview has no data manager"));
    ++self->pending_clears_;
    // The C callback can carry only a raw pointer, so the strong reference moves to the heap. The
    // callback takes it over in a unique_ptr, which frees it on every path and keeps the window
    // object valid even if the window closes meanwhile.
    auto* keep = new std::shared_ptr<WindowImpl>(self);
    webkit_website_data_manager_clear(
        mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<WindowImpl>> w(static_cast<std::shared_ptr<WindowImpl>*>(data));
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
          auto& impl = **w;
          // Only the last of overlapping clearings releases the waiting navigation. With two in
          // flight, the first completion leaves the count at 1 and loads nothing.
          if (--impl.pending_clears_ == 0 && impl.deferred_navigation_) {
            std::string url = std::move(*impl.deferred_navigation_);
            impl.deferred_navigation_.reset();
            // The window may have been destroyed during the clearing, in which case view_ is null
            // and the address is dropped.
            if (impl.view_) webkit_web_view_load_uri(impl.view_, url.c_str());
          }
        },
        keep);
    return {};
  });
}

// GDK reports logical pixels, and multiplying by the scale gives physical ones: a 1920 by 1080
// monitor at scale 2 is reported as 3840 by 2160. No monitor gives JSON null, and so does a
// missing model name.
Json monitor_json(GdkMonitor* mon) {
  if (!mon) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(mon, &geo);
  gdk_monitor_get_workarea(mon, &work);
  int scale = gdk_monitor_get_scale_factor(mon);
  const char* model = gdk_monitor_get_model(mon);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"position", {{"x", geo.x * scale}, {"y", geo.y * scale}}},
              {"size", {{"width", geo.width * scale}, {"height", geo.height * scale}}},
              {"workArea",
               {{"position", {{"x", work.x * scale}, {"y", work.y * scale}}},
                {"size", {{"width", work.width * scale}, {"height", work.height * scale}}}}},
              {"scaleFactor", scale}};
}

// Answers a named question about the window as JSON. The name is copied into a string first
// because the closure must not depend on the caller's view. Names are tried from top to bottom,
// and one that matches nothing ends in an error, not in a null value.
std::expected<Json, std::string> WindowImpl::query(std::string_view what_view) {
  std::string what(what_view);
  return on_main([self = shared(), what]() -> std::expected<Json, std::string> {
    GtkWindow* w = self->window_;
    if (!w) return std::unexpected(kWindowGone);
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Before the window is realized there is no GdkWindow, so the state reads as 0 and the
    // minimized, fullscreen and always-on-top queries answer false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (what == "title") return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    // The frame (decorations included) for the outer queries, the client area otherwise.
    bool outer = (what == "outer_size" || what == "outer_position") && gdk;
    GdkRectangle box{};
    if (outer) {
      gdk_window_get_frame_extents(gdk, &box);
    } else {
      gtk_window_get_position(w, &box.x, &box.y);
      gtk_window_get_size(w, &box.width, &box.height);
    }
    // Like the monitor data, sizes and positions leave here in physical pixels, so a caller can
    // compare them with each other without knowing the scale.
    if (what == "inner_size" || what == "outer_size" || what == "webview_size")
      return Json{{"width", box.width * scale}, {"height", box.height * scale}};
    if (what == "inner_position" || what == "outer_position") return Json{{"x", box.x * scale}, {"y", box.y * scale}};
    // The webview fills the window's client area, so its position inside the window is the origin.
    if (what == "webview_position") return Json{{"x", 0}, {"y", 0}};
    if (what == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(w)));
    if (what == "is_minimized") return Json((state & GDK_WINDOW_STATE_ICONIFIED) != 0);
    if (what == "is_fullscreen") return Json((state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    if (what == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(w)));
    if (what == "is_decorated") return Json(static_cast<bool>(gtk_window_get_decorated(w)));
    if (what == "is_resizable" || what == "is_maximizable") return Json(static_cast<bool>(gtk_window_get_resizable(w)));
    if (what == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(widget)));
    if (what == "is_closable") return Json(static_cast<bool>(gtk_window_get_deletable(w)));
    if (what == "is_minimizable") return Json(true);
    if (what == "is_enabled") return Json(static_cast<bool>(gtk_widget_get_sensitive(widget)));
    if (what == "is_always_on_top") return Json((state & GDK_WINDOW_STATE_ABOVE) != 0);
    if (what == "scale_factor") return Json(scale);
    if (what == "theme") {
      // Must be a gboolean, which is int-sized: g_object_get writes through the pointer, and a C++
      // bool would be too small for it.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return Json(dark ? "dark" : "light");
    }
    if (what == "current_monitor")
      return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    if (what == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    if (what.rfind("monitor_from_point:", 0) == 0) {
      int x = 0, y = 0;
      // The prefix is 19 characters long, so parsing starts right after its colon.
      // "monitor_from_point:300:200" yields 300 and 200; at scale 2 they become the logical point
      // 150, 100 that GDK expects. Anything but two integers is an error.
      if (std::sscanf(what.c_str() + 19, "%d:%d", &x, &y) != 2) return std::unexpected(std::string("bad point"));
      return monitor_json(gdk_display_get_monitor_at_point(display, x / scale, y / scale));
    }
    if (what == "available_monitors") {
      Json list = Json::array();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (what == "cursor_position") {
      GdkSeat* seat = gdk_display_get_default_seat(display);
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      int x = 0, y = 0;
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      return Json{{"x", x * scale}, {"y", y * scale}};
    }
    // The one name here that changes the window instead of reading it; it answers null.
    if (what == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
      return Json(nullptr);
    }
    return std::unexpected("window query `" + what + "` is not supported on this system");
  });
}

// ---- schemes ----

struct SchemeResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::string allow_origin;
};

// Sends the response and ends the request, which may happen once per request. The response, stream
// and bytes each hold references to what they need, so the local ones are released at the end; the
// headers are not, since the response took them over.
void finish(WebKitURISchemeRequest* request, const SchemeResponse& r) {
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!r.allow_origin.empty()) {
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", r.allow_origin.c_str());
    // The allowed origin differs by caller, so the response is marked as depending on the Origin
    // header.
    soup_message_headers_append(headers, "Vary", "Origin");
  }
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Decodes %XX pairs, so "plugin%3Aevent" becomes "plugin:event". A percent sign without two hex
// digits after it is copied as it stands, and "+" is not turned into a space. The result is raw
// bytes and may hold a zero or invalid UTF-8.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: for "%41" at index 0 the test is 2 < 3, which holds,
    // while "%4" fails it and stays literal.
    if (s[i] == '%' && i + 2 < s.size()) {
      auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Collects the whole body in memory, in blocks of up to 64 KiB. A request without a body gives an
// empty string. A read error ends the loop just as the end of the stream does, so the caller sees
// what arrived until then.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* in = webkit_uri_scheme_request_get_http_body(request);
  if (!in) return body;
  char buf[65536];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    body.append(buf, static_cast<size_t>(n));
  }
  g_object_unref(in);
  return body;
}

// Serves the program's own files. It runs on the main thread and answers before returning, so a
// slow fetch() holds up the interface.
void AppImpl::on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AppImpl*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string host;
  if (uri) {
    std::string u = uri;
    auto start = std::strlen("kv-app://");
    auto end = u.find('/', start);
    host = u.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  SchemeResponse r;
  std::optional<std::string> data_bytes;
  if (host == "localhost" && self->settings_->assets) {
    // The root means the start page. The path is rewritten before both the fetch and the MIME
    // lookup, so the type follows index.html too.
    if (path.empty() || path == "/") path = "/index.html";
    data_bytes = self->settings_->assets->fetch(path);
  }
  if (!data_bytes) {
    r.status = 404;
    r.content_type = "text/plain";
    r.body = "not found";
  } else {
    r.content_type = mime_type_for(path);
    r.body = std::move(*data_bytes);
  }
  finish(request, r);
}

void AppImpl::on_ipc_scheme(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<AppImpl*>(data)->handle_ipc(request);
}

// The path of a command call: match the request to a window, answer a preflight, build the reply,
// ask the access policy, read the arguments, then dispatch. The body is read only after the policy
// has agreed, so a refused call costs no parsing. The handler may answer later, after this method
// has returned.
void AppImpl::handle_ipc(WebKitURISchemeRequest* request) {
  // Carries no allowed origin, so the page sees a failed request and cannot read the text.
  SchemeResponse refused{403, "application/json", Json("refused").dump(), ""};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin_c = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto window = view ? window_for_view(view) : nullptr;
  std::string origin = origin_c ? origin_c : "";
  if (method && std::strcmp(method, "OPTIONS") == 0 && window && !origin.empty()) {
    // A CORS preflight runs no command; it only lets the real POST through.
    SchemeResponse pre{204, "text/plain", "", origin};
    finish(request, pre);
    return;
  }
  // Only POSTs with an Origin from one of our windows are calls at all.
  if (!method || std::strcmp(method, "POST") != 0 || origin.empty() || !window) {
    finish(request, refused);
    return;
  }
  const char* path_c = webkit_uri_scheme_request_get_path(request);
  // The command name is the path without its leading slash, decoded. The decoding comes before the
  // access decision, so the policy judges the same name that is dispatched.
  std::string command = percent_decode(path_c && path_c[0] == '/' ? path_c + 1 : (path_c ? path_c : ""));

  // The reply can come long after this handler returns, so the request needs a reference of its
  // own; the closure that finishes the request gives it back.
  g_object_ref(request);
  Reply reply([request, origin](bool ok, std::string text) {
    // A handler may reply from a worker thread, but WebKit objects belong to the main thread, so
    // the finishing is posted there.
    MainThread::invoke([request, origin, ok, text = std::move(text)] {
      // A rejected call becomes status 400 with the error as its body, which lets the page tell it
      // from a result. The origin is echoed so that the page may read either one.
      SchemeResponse r{ok ? 200 : 400, "application/json", text, origin};
      finish(request, r);
      g_object_unref(request);
    });
  });

  CallSource src;
  src.command = command;
  src.window_label = window->label();
  // Each window holds exactly one webview, so both share the label.
  src.webview_label = window->label();
  src.local = origin == kLocalOrigin;
  src.origin_url = origin;
  // The access decision: every call passes here before any handler runs.
  Status allowed = settings_->access ? settings_->access(src)
                                     : Status(std::unexpected("Command " + command + " not allowed by ACL"));
  if (!allowed) {
    reply.reject(allowed.error());
    return;
  }

  const char* ctype = headers ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
  std::string body = read_body(request);
  Invoke inv;
  inv.command = command;
  inv.webview_label = window->label();
  inv.window = window;
  inv.app = this;
  inv.reply = reply;
  // Soup returns the type without its parameters, so a charset after the type does not disturb the
  // comparison. This type passes the body on as raw bytes; every other one, or none, is read as
  // JSON.
  if (ctype && std::strcmp(ctype, "application/octet-stream") == 0) {
    inv.payload = Payload(std::vector<std::uint8_t>(body.begin(), body.end()));
  } else {
    Json parsed;
    // No body means a call without arguments, which handlers see as an empty object rather than as
    // a parse error.
    if (body.empty()) parsed = Json::object();
    else if (auto flat = detail::parse_flat_ascii_object(body)) parsed = std::move(*flat);
    else parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
      reply.reject("invalid JSON in the call's arguments");
      return;
    }
    inv.payload = Payload(std::move(parsed));
  }

  bool handled = false;
  // The prefix belongs to the built-in services. A name that carries it never reaches the
  // program's handler, even if the services do not know it.
  if (command.rfind("plugin:", 0) == 0) {
    handled = detail::handle_core_command(*this, inv);
  } else if (settings_->handler) {
    handled = settings_->handler(inv);
  }
  // Handlers report whether they know the command, not whether it succeeded. One that returns true
  // takes on the duty to reply; for false the page gets its answer here.
  if (!handled) inv.reply.reject("Command " + command + " not found");
}

// ---- windows ----

std::expected<std::shared_ptr<Window>, std::string> AppImpl::build_on_main(const WindowConfig& config) {
  if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
  {
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(config.label))
      return std::unexpected("a window with the label `" + config.label + "` already exists");
  }
  if (!context_) return std::unexpected(std::string("the application is not running"));

  auto impl = std::make_shared<WindowImpl>(this, config.label);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // The shell script goes into every frame, while the window's own init script goes into the top
  // frame only. Both run at document start, before the page's scripts, and the shell script is
  // added first.
  WebKitUserScript* api = webkit_user_script_new(detail::shell_api_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, api);
  webkit_user_script_unref(api);
  if (!config.init_script.empty()) {
    WebKitUserScript* init = webkit_user_script_new(config.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, init);
    webkit_user_script_unref(init);
  }

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(win), static_cast<int>(config.width + 0.5),
                              static_cast<int>(config.height + 0.5));
  if (config.min_size) {
    GdkGeometry geom{};
    geom.min_width = static_cast<int>(config.min_size->first + 0.5);
    // Rounded like the other sizes, so 300.5 becomes 301.
    geom.min_height = static_cast<int>(config.min_size->second + 0.5);
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geom, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_window_set_wmclass(GTK_WINDOW(win), config.label.c_str(), settings_->package.name.c_str());
  if (!config.focused) gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            ucm, nullptr));
  // The view now holds its own reference to the content manager, so the local one can go.
  g_object_unref(ucm);
  WebKitSettings* ws = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(ws, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
  gtk_container_add(GTK_CONTAINER(win), view);

  // Attaching and registering must come before the load below. The page's first command call is
  // matched to its window by the view pointer, and an unregistered view would be refused.
  impl->attach(GTK_WINDOW(win), WEBKIT_WEB_VIEW(view));
  {
    std::lock_guard lock(windows_mutex_);
    windows_[config.label] = impl;
  }

  // Signal closures get weak pointers, so GTK does not keep the object alive after it leaves the
  // map.
  std::weak_ptr<WindowImpl> weak_impl = impl;
  auto connect = [&weak_impl](gpointer instance, const char* signal, GCallback cb) {
    // Each connection owns a separate heap copy of the weak pointer, and GLib calls the deleter
    // when the closure goes away, so no handler has to free its data.
    g_signal_connect_data(instance, signal, cb, new std::weak_ptr<WindowImpl>(weak_impl),
                          +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); },
                          GConnectFlags(0));
  };
  connect(
      win, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer data) {
        auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
        if (auto w = weak->lock()) {
          // The order matters: Destroyed handlers run while the window can still be found by its
          // label, and forgetting it comes last because that may end the main loop.
          w->destroyed();
          w->app()->forget_window(w->label());
        }
      })));
  connect(win, "configure-event", G_CALLBACK((+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) -> gboolean {
            auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
            if (auto w = weak->lock(); w && w->requested_size) {
              int width = 0, height = 0;
              gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
              // Configure events also come for moves and for intermediate sizes, so the request is
              // dropped only on an exact match. After asking for 800 by 600, an event at 640 by
              // 480 keeps it.
              if (std::make_pair(width, height) == *w->requested_size) w->requested_size.reset();
            }
            return FALSE;
          })));
  connect(win, "notify::is-active", G_CALLBACK((+[](GObject* obj, GParamSpec*, gpointer data) {
                     auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
                     if (auto w = weak->lock())
                       w->fire(gtk_window_is_active(GTK_WINDOW(obj)) ? WindowEventKind::FocusGained
                                                                     : WindowEventKind::FocusLost);
                   })));
  connect(view, "load-failed",
                   G_CALLBACK((+[](WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) -> gboolean {
                     auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
                     auto w = weak->lock();
                     // Returning FALSE lets WebKit show its own error page, which is the behaviour
                     // for a program without a handler.
                     if (!w || !w->has_load_failed_handler()) return FALSE;
                     LoadFailure f{detail::web_error_status(error), uri ? uri : ""};
                     auto page = w->handle_load_failed(f);
                     if (f.status == 14) return page ? TRUE : FALSE;
                     // The failing address is passed along, so the replacement page appears under
                     // it and not under an address of its own.
                     if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
                     // Our handler owns failures: WebKit's own error page stays away.
                     return TRUE;
                   })));
  connect(view, "load-failed-with-tls-errors",
                   G_CALLBACK((+[](WebKitWebView* v, gchar* uri, GTlsCertificate*, GTlsCertificateFlags flags,
                                  gpointer data) -> gboolean {
                     auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
                     auto w = weak->lock();
                     if (!w || !w->has_load_failed_handler()) return FALSE;
                     LoadFailure f{detail::tls_error_status(flags), uri ? uri : ""};
                     auto page = w->handle_load_failed(f);
                     if (page) webkit_web_view_load_alternate_html(v, page->c_str(), f.failing_uri.c_str(), nullptr);
                     return TRUE;
                   })));
  // A new document starts with no listeners: what the previous page asked for ends with it.
  connect(view, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
            // Committed is the point where the new document replaces the old one. Clearing at the
            // start of the load would silence a page that stays when the navigation fails;
            // clearing at the end would drop what the new page has already asked for.
            if (ev != WEBKIT_LOAD_COMMITTED) return;
            auto* weak = static_cast<std::weak_ptr<WindowImpl>*>(data);
            if (auto w = weak->lock()) w->listened_events.clear();
          })));
  // Pages may not open windows of their own; only the program's commands do.
  g_signal_connect(view, "create", G_CALLBACK((+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   })),
                   nullptr);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.url.c_str());
  gtk_widget_show_all(win);
  if (config.focused) gtk_window_present(GTK_WINDOW(win));
  return std::static_pointer_cast<Window>(impl);
}

// Sets up the profile shared by every window: storage, cookies and both schemes. It must run
// before the first window, since a view takes its context at creation.
void AppImpl::init_context() {
  std::string id = settings_->package.identifier.empty() ? "webshell" : settings_->package.identifier;
  std::string data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + id;
  std::string cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + id;
  std::error_code ec;
  // Errors are collected in ec and not acted on, so a directory that exists already or cannot be
  // created does not stop the start.
  std::filesystem::create_directories(data_dir, ec);
  std::filesystem::create_directories(cache_dir, ec);
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                  "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(mgr);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(mgr);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  // Without this call cookies live in memory and a login would not survive a restart.
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(mgr);

  webkit_web_context_register_uri_scheme(context_, kAppScheme, &AppImpl::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kIpcScheme, &AppImpl::on_ipc_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  // Marking the schemes as secure keeps their requests from being blocked as mixed content on an
  // https page, and enabling CORS lets pages of another origin send requests to them at all.
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
  }
}

std::expected<int, std::string> AppImpl::run(int argc, char** argv) {
  // Comes before everything else because on_main and the posted closures rely on knowing which
  // thread is the main one. Windows built during setup already go through it.
  MainThread::set_current();
  // The checking variant returns on failure, where gtk_init would end the process, so the caller
  // can report the missing display.
  if (!gtk_init_check(&argc, &argv)) return std::unexpected(std::string("cannot open the display"));
  if (settings_->icon) {
    // The arguments give 8 bits per sample, a size of 16 by 16, and 64 bytes per row, which is 16
    // pixels of 4 bytes.
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(settings_->icon, GDK_COLORSPACE_RGB, TRUE, 8, 16, 16, 64, nullptr,
                                               nullptr);
    gtk_window_set_default_icon(icon);
    g_object_unref(icon);
  }
  init_context();
  if (settings_->setup) {
    Status s = settings_->setup(*this);
    if (!s) return std::unexpected(s.error());
  }
  {
    std::lock_guard lock(windows_mutex_);
    // Setup may have opened no window, or closed them all again. Nothing would then ever end the
    // loop through forget_window(), so the run finishes here with the code set so far.
    if (windows_.empty()) return exit_code_.load();
  }
  // Set before the loop starts, because exit() and forget_window() quit only when it is true.
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_.load();
}

}  // namespace

namespace detail {
void register_page_listener(App& app, const std::string& webview_label, const std::string& event) {
  // The cast is unchecked and relies on every App handed in being an AppImpl. Call it on the main
  // thread, as page_listen() touches main-thread state.
  static_cast<AppImpl&>(app).page_listen(webview_label, event);
}
}  // namespace detail

std::expected<int, std::string> AppBuilder::run(int argc, char** argv) {
  // Lives on the stack for the whole run. The scheme callbacks and the windows hold its plain
  // address, so it must stay in place until the main loop has returned.
  AppImpl app(settings_);
  return app.run(argc, argv);
}

}  // namespace webshell
