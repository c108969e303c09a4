// Window operations and queries, and building a window with its web view.
#include "window_gtk.hpp"

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

#include "app_gtk.hpp"
#include "navigation_gtk.hpp"
#include "shell_api.hpp"
#include "webshell/url.hpp"

namespace webshell::gtk {

// Runs GTK windows that each hold one web view: the operations and queries on them, and the
// building of both widgets. Calls from callers go through on_main, mostly by way of with_window,
// which hands over the widgets while window_ is set and otherwise answers kWindowGone. Building
// attaches the widgets, registers the window by its label and connects the signals before the
// first load starts. Signal handlers reach the window through a weak reference and share
// main-thread state with the methods, such as requested_size and the navigation held back by a
// clearing. The "destroy" signal ends it all by clearing the widget pointers.
void connect_window_signal(gpointer instance, const char* signal, GCallback callback,
                           const std::weak_ptr<WindowImpl>& window) {
  // Each connection owns its own heap copy of the weak reference, and GLib runs the deleter when
  // the closure goes away. A shared reference here would keep the window object alive for as long
  // as its widgets.
  g_signal_connect_data(instance, signal, callback, new std::weak_ptr<WindowImpl>(window),
                        +[](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WindowImpl>*>(data); },
                        GConnectFlags(0));
}

Status WindowImpl::show() {
  return with_window([](GtkWindow* w, WebKitWebView*) -> Status {
    gtk_widget_show(GTK_WIDGET(w));
    return {};
  });
}
Status WindowImpl::set_focus() {
  return with_window([](GtkWindow* w, WebKitWebView* v) -> Status {
    // Presenting brings the window forward; the grab that follows moves the keyboard focus inside
    // it to the page.
    gtk_window_present(w);
    gtk_widget_grab_focus(GTK_WIDGET(v));
    return {};
  });
}
Status WindowImpl::set_fullscreen(bool on) {
  return with_window([on](GtkWindow* w, WebKitWebView*) -> Status {
    if (on) gtk_window_fullscreen(w); else gtk_window_unfullscreen(w);
    return {};
  });
}
Status WindowImpl::maximize() {
  return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_maximize(w); return {}; });
}
Status WindowImpl::unmaximize() {
  return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_unmaximize(w); return {}; });
}
Status WindowImpl::set_inner_size(double width, double height) {
  return with_window([self = shared(), width, height](GtkWindow* w, WebKitWebView*) -> Status {
    // The cast truncates, so adding a half rounds to the nearest: 799.5 becomes 800, while 0.4
    // becomes 0 and is refused below, as GTK takes only sizes above zero.
    int iw = static_cast<int>(width + 0.5), ih = static_cast<int>(height + 0.5);
    if (iw < 1 || ih < 1) return std::unexpected(std::string("invalid window size"));
    gtk_window_resize(w, iw, ih);
    // The window never gets smaller than its minimum; that is the size it will report.
    if (self->min_size) iw = std::max(iw, self->min_size->first), ih = std::max(ih, self->min_size->second);
    // Holds until the configure-event handler sees the same size. With a minimum of 400x300, a
    // request for 200x500 is recorded as 400x500; a recorded width of 200 would never match what
    // the window reports.
    self->requested_size = std::make_pair(iw, ih);
    return {};
  });
}
Status WindowImpl::center() {
  return with_window([self = shared()](GtkWindow* w, WebKitWebView*) -> Status {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
    // There is no GdkWindow until the widget is realized, so a window not yet realized is centred
    // on the primary monitor instead.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    GdkMonitor* mon = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                          : gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor, so the first one in the list is the last resort.
    if (!mon) mon = gdk_display_get_monitor(display, 0);
    if (!mon) return std::unexpected(std::string("no monitor to centre the window on"));
    GdkRectangle area;
    gdk_monitor_get_workarea(mon, &area);
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    // A size asked for but not yet reported wins over GTK's answer, so set_inner_size followed at
    // once by center places the new size.
    if (self->requested_size) std::tie(width, height) = *self->requested_size;
    if (self->min_size) width = std::max(width, self->min_size->first), height = std::max(height, self->min_size->second);
    // The work area's own origin is added because it is not zero beside a panel or on a second
    // monitor. For an area of 1920x1050 at (0, 30) and a window of 800x600 this gives (560, 255).
    gtk_window_move(w, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
    return {};
  });
}
Status WindowImpl::close() {
  // This only asks for the closing, as the title bar's button does. The pointers stay set until
  // the "destroy" handler calls destroyed().
  return with_window([](GtkWindow* w, WebKitWebView*) -> Status { gtk_window_close(w); return {}; });
}
Status WindowImpl::set_decorations(bool on) {
  return with_window([on](GtkWindow* w, WebKitWebView*) -> Status {
    gtk_window_set_decorated(w, on);
    return {};
  });
}
std::expected<std::string, std::string> WindowImpl::current_url() {
  // with_window returns a bare Status, so the methods that answer with a value go to on_main
  // themselves and test window_ on their own.
  return on_main([self = shared()]() -> std::expected<std::string, std::string> {
    if (!self->window_) return std::unexpected(kWindowGone);
    const char* uri = webkit_web_view_get_uri(self->view_);
    if (!uri) return std::unexpected(std::string("the webview has no address"));
    // The address belongs to the web view, so it is copied before leaving the main thread.
    return std::string(uri);
  });
}
Status WindowImpl::navigate(const std::string& url) {
  return on_main([self = shared(), url]() -> Status {
    if (!self->window_) return std::unexpected(kWindowGone);
    // A navigation asked for after clearing the browsing data waits for the clearing, so
    // the next request never carries the old cookies.
    if (self->pending_clears_ > 0) {
      // One address is kept, so the latest wins: navigating to A and then B during a clearing
      // loads only B. Success here means the request was accepted, not that loading began.
      self->deferred_navigation_ = url;
      return {};
    }
    webkit_web_view_load_uri(self->view_, url.c_str());
    return {};
  });
}
Status WindowImpl::evaluate_script(const std::string& js) {
  return with_window([js](GtkWindow*, WebKitWebView* v) -> Status {
    // No callback is given, so neither the script's value nor an exception it throws is reported;
    // the Status only tells whether there was a window to run it in.
    webkit_web_view_evaluate_javascript(v, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
  });
}
Status WindowImpl::on_event(std::function<void(const WindowEvent&)> handler) {
  // The lambda is mutable because a captured handler is otherwise const, and the move into the
  // list would become a copy.
  return on_main([self = shared(), handler = std::move(handler)]() mutable -> Status {
    if (!self->window_) return std::unexpected(kWindowGone);
    self->event_handlers_.push_back(std::move(handler));
    return {};
  });
}
Status WindowImpl::on_load_failed(std::function<std::optional<std::string>(const LoadFailure&)> handler) {
  return on_main([self = shared(), handler = std::move(handler)]() mutable -> Status {
    if (!self->window_) return std::unexpected(kWindowGone);
    // There is one such handler at a time: a later call replaces the earlier one, and an empty
    // function makes has_load_failed_handler() false again.
    self->load_failed_ = std::move(handler);
    return {};
  });
}

namespace {

// How long something dragged over the view counts as about to be dropped.
constexpr auto kDragMemory = std::chrono::seconds(30);

// The address as WebKit will name it, so that a dropped text matches the navigation it causes.
std::string normalised(const std::string& address) {
  // Text that does not parse is kept as it stands, so it can still match the very same text. Both
  // note_dragged and was_dropped come through here, which is what makes their keys comparable.
  auto parsed = url::parse(address);
  return parsed ? parsed->href() : address;
}

}  // namespace

void WindowImpl::note_dragged(const std::string& address) {
  auto now = std::chrono::steady_clock::now();
  // Entries past their time are dropped on each new drag, so the map holds little more than what
  // was dragged in the last 30 seconds.
  std::erase_if(dragged_, [now](const auto& entry) { return entry.second < now; });
  // Noting the same address again renews it: noted at 0 s and at 20 s, it counts until 50 s.
  dragged_[normalised(address)] = now + kDragMemory;
}

bool WindowImpl::was_dropped(const std::string& target) {
  if (dragged_.empty()) return false;
  auto it = dragged_.find(normalised(target));
  if (it == dragged_.end()) return false;
  // The time is tested here too, since only note_dragged removes old entries. A match stays in the
  // map, so the same address keeps matching until it runs out.
  return it->second >= std::chrono::steady_clock::now();
}

// The targets form a set, so expecting the same one twice is answered by a single
// take_link_response.
void WindowImpl::expect_link_response(const std::string& target) {
  // Responses that never come (a refused or abandoned load) must not pile up.
  if (link_responses_.size() >= 32) link_responses_.clear();
  link_responses_.insert(target);
}

bool WindowImpl::take_link_response(const std::string& target) {
  // erase tells how many entries it removed, so the test and the removal are one step and a second
  // call for the same target is false.
  return link_responses_.erase(target) > 0;
}

// Looping over a copy also lets a handler cause destroyed(), which empties the list, without
// breaking the loop. A handler added meanwhile first hears the next event.
void WindowImpl::fire(WindowEventKind kind) {
  WindowEvent ev{kind};
  auto handlers = event_handlers_;  // a handler may register another
  for (auto& h : handlers) h(ev);
}

void WindowImpl::destroyed() {
  // Cleared before the event goes out, so a Destroyed handler that asks alive() already gets
  // false.
  alive_ = false;
  fire(WindowEventKind::Destroyed);
  window_ = nullptr;
  view_ = nullptr;
  // Dropping the handlers releases what they captured; one that holds a shared pointer to this
  // window would otherwise keep it alive for good.
  event_handlers_.clear();
  load_failed_ = nullptr;
}

Status WindowImpl::clear_all_browsing_data() {
  return on_main([self = shared()]() -> Status {
    if (!self->window_) return std::unexpected(kWindowGone);
    WebKitWebsiteDataManager* mgr = webkit_web_view_get_website_data_manager(self->view_);
    if (!mgr) return std::unexpected(std::string("the webview has no data manager"));
    // Clearings can overlap, so they are counted. With two running, the first to finish takes the
    // count from 2 to 1 and leaves a waiting navigation alone; the second takes it to 0 and starts
    // it.
    ++self->pending_clears_;
    // The clearing ends after this call has returned, so the callback needs its own reference to
    // the window; the unique_ptr inside it frees that reference.
    auto* keep = new std::shared_ptr<WindowImpl>(self);
    // A time span of 0 means data of any age. The Status returned below says that the clearing has
    // started, not that it is done.
    webkit_website_data_manager_clear(
        mgr, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::shared_ptr<WindowImpl>> w(static_cast<std::shared_ptr<WindowImpl>*>(data));
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
          auto& impl = **w;
          if (--impl.pending_clears_ == 0 && impl.deferred_navigation_) {
            std::string url = std::move(*impl.deferred_navigation_);
            // Moving the string out leaves the optional engaged, so it must be reset or the next
            // clearing to finish would load a moved-from address.
            impl.deferred_navigation_.reset();
            // The window may have closed while the clearing ran; destroyed() has then set view_ to
            // null although the object is still alive.
            if (impl.view_) webkit_web_view_load_uri(impl.view_, url.c_str());
          }
        },
        keep);
    return {};
  });
}

namespace {

// GDK gives logical pixels and callers get them times the scale factor: a monitor of 1280x720 at
// scale 2 is reported as 2560x1440. No monitor gives JSON null, and so does a missing model name.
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

}  // namespace

std::expected<Json, std::string> WindowImpl::query(std::string_view what_view) {
  // The view's characters belong to the caller, who may stop waiting before the main thread gets
  // here, so the name is copied.
  std::string what(what_view);
  return on_main([self = shared(), what]() -> std::expected<Json, std::string> {
    GtkWindow* w = self->window_;
    if (!w) return std::unexpected(kWindowGone);
    GtkWidget* widget = GTK_WIDGET(w);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // Before the window is realized the state is empty, so the minimized, fullscreen and
    // always-on-top queries answer false.
    GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    if (what == "title") return Json(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    // The frame (decorations included) for the outer queries, the client area otherwise.
    bool outer = (what == "outer_size" || what == "outer_position") && gdk;
    GdkRectangle box{};
    // Without a GdkWindow there is no frame to measure, and the outer queries fall back to the
    // same numbers as the inner ones.
    if (outer) {
      gdk_window_get_frame_extents(gdk, &box);
    } else {
      gtk_window_get_position(w, &box.x, &box.y);
      gtk_window_get_size(w, &box.width, &box.height);
    }
    if (what == "inner_size" || what == "outer_size" || what == "webview_size")
      return Json{{"width", box.width * scale}, {"height", box.height * scale}};
    if (what == "inner_position" || what == "outer_position") return Json{{"x", box.x * scale}, {"y", box.y * scale}};
    // The view is the window's only child, so this is the origin relative to the window, not to
    // the screen.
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
      // g_object_get writes a whole gboolean, which is an int, so a bool would be too small to
      // receive it.
      gboolean dark = FALSE;
      g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
      return Json(dark ? "dark" : "light");
    }
    if (what == "current_monitor")
      return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
    if (what == "primary_monitor") return monitor_json(gdk_display_get_primary_monitor(display));
    // rfind with position 0 tests only the start of the name, and 19 is the length of the prefix,
    // so parsing begins right after the colon.
    if (what.rfind("monitor_from_point:", 0) == 0) {
      int x = 0, y = 0;
      if (std::sscanf(what.c_str() + 19, "%d:%d", &x, &y) != 2) return std::unexpected(std::string("bad point"));
      // Points come in scaled pixels and GDK wants logical ones: "monitor_from_point:300:200" at
      // scale 2 looks up (150, 100).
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
      // With no seat or pointer the answer stays (0, 0) and is not an error.
      if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
      return Json{{"x", x * scale}, {"y", y * scale}};
    }
    // Unlike the other names, this one changes the window; it answers null once the change has
    // been asked for.
    if (what == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(w)) gtk_window_unmaximize(w); else gtk_window_maximize(w);
      return Json(nullptr);
    }
    return std::unexpected("window query `" + what + "` is not supported on this system");
  });
}

// ---- building a window ----

std::expected<std::shared_ptr<Window>, std::string> AppImpl::build_window(WindowConfig config) {
  return on_main([this, config = std::move(config)]() -> std::expected<std::shared_ptr<Window>, std::string> {
    return build_on_main(config);
  });
}

std::expected<std::shared_ptr<Window>, std::string> AppImpl::build_on_main(const WindowConfig& config) {
  if (config.label.empty()) return std::unexpected(std::string("a window needs a label"));
  {
    // The lock covers only the lookup and is taken again for the insertion further down, so it is
    // not held while the widgets are built.
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(config.label))
      return std::unexpected("a window with the label `" + config.label + "` already exists");
  }
  if (!context_) return std::unexpected(std::string("the application is not running"));

  auto impl = std::make_shared<WindowImpl>(this, config.label);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  // Injected at document start in all frames, so the functions exist before a page's own scripts
  // run. The caller's init script below goes to the top frame only.
  WebKitUserScript* api = webkit_user_script_new(detail::shell_api_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, api);
  // The manager keeps its own reference to the script, so the one from its creation is given up.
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
    geom.min_height = static_cast<int>(config.min_size->second + 0.5);
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &geom, GDK_HINT_MIN_SIZE);
    // The rounded values are stored, not the configured ones, so set_inner_size and center reckon
    // with exactly the limit GTK enforces.
    impl->min_size = std::make_pair(geom.min_width, geom.min_height);
  }
  gtk_window_set_position(GTK_WINDOW(win), GTK_WIN_POS_CENTER);
  gtk_window_set_wmclass(GTK_WINDOW(win), config.label.c_str(), settings_->package.name.c_str());
  // GTK reads this when the window is mapped, so it has to be set before gtk_widget_show_all.
  if (!config.focused) gtk_window_set_focus_on_map(GTK_WINDOW(win), FALSE);

  // The context and the content manager can be given to a web view only at its construction, which
  // is why it is made through g_object_new.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* ws = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(ws, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(ws, FALSE);
  gtk_container_add(GTK_CONTAINER(win), view);

  // Attached before it is registered, so a window found in windows_ already has its widgets;
  // without them its operations would answer that it is closed.
  impl->attach(GTK_WINDOW(win), WEBKIT_WEB_VIEW(view));
  {
    std::lock_guard lock(windows_mutex_);
    windows_[config.label] = impl;
  }

  std::weak_ptr<WindowImpl> weak_impl = impl;
  connect_window_signal(win, "destroy", G_CALLBACK((+[](GtkWidget*, gpointer data) {
                          if (auto w = signal_window(data)) {
                            // The local shared pointer keeps the window alive through both calls,
                            // even if forget_window drops the last other reference.
                            w->destroyed();
                            w->app()->forget_window(w->label());
                          }
                        })),
                        weak_impl);
  connect_window_signal(win, "configure-event",
                        G_CALLBACK((+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) -> gboolean {
                          if (auto w = signal_window(data); w && w->requested_size) {
                            int width = 0, height = 0;
                            gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
                            // Only an exact match ends the wait: after a request for 1000x700, an
                            // event that still shows 800x600 leaves the request standing.
                            if (std::make_pair(width, height) == *w->requested_size) w->requested_size.reset();
                          }
                          // FALSE lets GTK go on with its own handling of the event.
                          return FALSE;
                        })),
                        weak_impl);
  connect_window_signal(win, "notify::is-active", G_CALLBACK((+[](GObject* obj, GParamSpec*, gpointer data) {
                          if (auto w = signal_window(data))
                            w->fire(gtk_window_is_active(GTK_WINDOW(obj)) ? WindowEventKind::FocusGained
                                                                          : WindowEventKind::FocusLost);
                        })),
                        weak_impl);
  // A new document starts with no listeners: what the previous page asked for ends with it.
  connect_window_signal(view, "load-changed", G_CALLBACK((+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                          // Only the commit counts. A load that has merely started may be
                          // abandoned with the old page still showing, and clearing at the finish
                          // would drop what the new page asked for while loading.
                          if (ev != WEBKIT_LOAD_COMMITTED) return;
                          if (auto w = signal_window(data)) w->listened_events.clear();
                        })),
                        weak_impl);
  install_navigation_policy(WEBKIT_WEB_VIEW(view), weak_impl);

  // Loading starts after the policy and the signals are in place, so the first navigation passes
  // through them as well.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), config.url.c_str());
  gtk_widget_show_all(win);
  if (config.focused) gtk_window_present(GTK_WINDOW(win));
  return std::static_pointer_cast<Window>(impl);
}

}  // namespace webshell::gtk
