// The framework on GTK 3 and WebKitGTK: the application's window registry, events, the
// persistent webview profile and the main loop. Windows, the schemes and the navigation policy
// live in files of their own.
#include "app_gtk.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core_services.hpp"
#include "download_gtk.hpp"
#include "profile_folders.hpp"

namespace webshell {

std::shared_ptr<AppBuilder::Settings> AppBuilder::make_settings() { return std::make_shared<Settings>(); }
AppBuilder& AppBuilder::invoke_handler(CommandHandler h) { settings_->handler = std::move(h); return *this; }
AppBuilder& AppBuilder::setup(std::function<Status(App&)> s) { settings_->setup = std::move(s); return *this; }
AppBuilder& AppBuilder::access_policy(AccessPolicy p) { settings_->access = std::move(p); return *this; }
AppBuilder& AppBuilder::assets(std::shared_ptr<const AssetSource> a) { settings_->assets = std::move(a); return *this; }
AppBuilder& AppBuilder::package(PackageInfo info) { settings_->package = std::move(info); return *this; }
AppBuilder& AppBuilder::own_pages(OwnPages pages) { settings_->own_pages = std::move(pages); return *this; }
AppBuilder& AppBuilder::external_opener(ExternalOpener opener) { settings_->opener = std::move(opener); return *this; }
AppBuilder& AppBuilder::default_icon(const std::uint8_t* rgba16) { settings_->icon = rgba16; return *this; }

namespace gtk {

namespace {

std::string xdg_dir(const char* var, const char* fallback_under_home) {
  const char* v = std::getenv(var);
  if (v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/" + fallback_under_home;
}

}  // namespace

std::shared_ptr<Window> AppImpl::get_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Window>> AppImpl::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [_, w] : windows_) out.push_back(w);
  return out;
}

std::shared_ptr<WindowImpl> AppImpl::window_for_view(WebKitWebView* view) {
  std::lock_guard lock(windows_mutex_);
  for (auto& [_, w] : windows_) {
    auto impl = std::static_pointer_cast<WindowImpl>(w);
    if (impl->view() == view) return impl;
  }
  return nullptr;
}

void AppImpl::forget_window(const std::string& label) {
  bool empty;
  {
    std::lock_guard lock(windows_mutex_);
    windows_.erase(label);
    empty = windows_.empty();
  }
  if (empty && loop_running_.load()) gtk_main_quit();
}

// ---- events ----

Status AppImpl::emit(std::string_view event, const Json& payload) {
  return emit_json_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

Status AppImpl::emit_json_text(std::string_view event, std::string json_text) {
  // The text becomes part of a page script: only a JSON value may go there.
  if (!Json::accept(json_text)) return std::unexpected(std::string("the event payload is not JSON"));
  return emit_impl(std::nullopt, std::string(event), std::move(json_text));
}

Status AppImpl::emit_to(std::string_view target, std::string_view event, const Json& payload) {
  return emit_impl(std::string(target), std::string(event), payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void AppImpl::listen(std::string event, std::function<void(const Json&)> handler) {
  std::lock_guard lock(native_mutex_);
  native_listeners_.emplace(std::move(event), std::move(handler));
}

void AppImpl::page_listen(const std::string& webview_label, const std::string& event) {
  auto w = std::static_pointer_cast<WindowImpl>(get_window(webview_label));
  if (w) w->listened_events.insert(event);
}

Status AppImpl::emit_impl(std::optional<std::string> target, std::string event, std::string json_text) {
  // Native listeners run on the calling thread; page listeners through the main loop.
  std::vector<std::function<void(const Json&)>> natives;
  {
    std::lock_guard lock(native_mutex_);
    auto range = native_listeners_.equal_range(event);
    for (auto it = range.first; it != range.second; ++it) natives.push_back(it->second);
  }
  if (!natives.empty()) {
    Json parsed = Json::parse(json_text, nullptr, false);
    for (auto& n : natives) n(parsed);
  }
  std::string js = "window.__KV_SHELL__&&window.__KV_SHELL__.__dispatch(" + Json(event).dump(-1, ' ', false, Json::error_handler_t::replace) + "," +
                   json_text + ");";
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

// ---- the profile and the main loop ----

bool AppImpl::exit(int code) {
  exit_code_ = code;
  if (!loop_running_.load()) return false;
  MainThread::invoke([] { gtk_main_quit(); });
  return true;
}

void AppImpl::init_context() {
  std::string id = settings_->package.identifier.empty() ? "webshell" : settings_->package.identifier;
  std::string data_dir = xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + id;
  std::string cache_dir = xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + id;
  for (const std::string& dir : {data_dir, cache_dir}) {
    if (auto made = detail::make_private_folder(dir); !made)
      std::fprintf(stderr, "webview profile folder: %s\n", made.error().c_str());
  }
  WebKitWebsiteDataManager* mgr = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                  "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(mgr);
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(mgr);
  std::string cookie_file = data_dir + "/cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(mgr);

  install_download_policy(context_, *this);

  webkit_web_context_register_uri_scheme(context_, kAppScheme, &AppImpl::on_app_scheme, this, nullptr);
  webkit_web_context_register_uri_scheme(context_, kIpcScheme, &AppImpl::on_ipc_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_);
  for (const char* scheme : {kAppScheme, kIpcScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(sec, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, scheme);
  }
}

std::expected<int, std::string> AppImpl::run(int argc, char** argv) {
  MainThread::set_current();
  // GTK sees none of the program's arguments: options such as --display or --class are not ours
  // to offer. Only the program name goes in.
  char* gtk_argv_storage[] = {argc > 0 ? argv[0] : nullptr, nullptr};
  int gtk_argc = argc > 0 ? 1 : 0;
  char** gtk_argv = gtk_argv_storage;
  if (!gtk_init_check(&gtk_argc, &gtk_argv)) return std::unexpected(std::string("cannot open the display"));
  if (settings_->icon) {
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
    if (windows_.empty()) return exit_code_.load();
  }
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_.load();
}

}  // namespace gtk

namespace detail {
void register_page_listener(App& app, const std::string& webview_label, const std::string& event) {
  static_cast<gtk::AppImpl&>(app).page_listen(webview_label, event);
}
}  // namespace detail

std::expected<int, std::string> AppBuilder::run(int argc, char** argv) {
  gtk::AppImpl app(settings_);
  return app.run(argc, argv);
}

}  // namespace webshell
