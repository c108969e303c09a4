// The desktop webview application framework: an application with windows by label, a command
// channel from page scripts to native code, application-wide events, managed state and two
// worker pools. Every GTK/WebKit call happens on the main thread; the public methods here may
// be called from any thread unless they say otherwise.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <nlohmann/json.hpp>

#include "webshell/assets.hpp"
#include "webshell/main_thread.hpp"

namespace webshell {

using Json = nlohmann::json;
using Status = std::expected<void, std::string>;

class App;
class Window;

// What a page passed as the arguments of a call: a JSON value, or raw bytes. A call body that is
// a JSON object is kept as the page sent it and read in place: a member is parsed when it is
// asked for, and the whole value only when json() is.
class Payload {
 public:
  Payload() : value_(Json::object()) {}
  explicit Payload(Json j) : value_(std::move(j)) {}
  explicit Payload(std::vector<std::uint8_t> bytes) : value_(std::move(bytes)) {}
  // The body read in place, or nullopt (and `text` left as it was) when it is not a JSON object
  // that the in-place reader takes; see webshell/src/call_body.hpp.
  static std::optional<Payload> from_object_text(std::string& text);
  // The same over a buffer of size + 1 bytes whose last one is NUL; kept alive by the payload.
  static std::optional<Payload> from_object_text(std::shared_ptr<const char> text, std::size_t size);

  bool is_bytes() const { return std::holds_alternative<std::vector<std::uint8_t>>(value_); }
  const Json& json() const;
  const std::vector<std::uint8_t>& bytes() const { return std::get<std::vector<std::uint8_t>>(value_); }
  // A top-level member of an object payload; nullptr when it is absent or the payload is no
  // object. Of a repeated key, the last one counts, as in json().
  const Json* find(std::string_view key) const;
  // The content of a top-level string member without escapes, seen in the body itself; nullopt
  // when there is no such member or the payload was not read in place.
  std::optional<std::string_view> find_plain_string(std::string_view key) const;

  struct InPlace;

 private:
  std::variant<Json, std::vector<std::uint8_t>, std::shared_ptr<InPlace>> value_;
};

// Answers the page's promise exactly once. Copies share one answer; later answers are dropped.
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_text)>;
  Reply() = default;
  explicit Reply(Sink sink);
  void resolve(const Json& value);
  // Resolves with an already serialised JSON text, sent unchanged.
  void resolve_json_text(std::string json_text);
  void reject(std::string_view message);
  bool answered() const;

 private:
  void send(bool ok, std::string json_text);
  struct State;
  std::shared_ptr<State> state_;
};

// One page call as the channel delivers it.
struct Invoke {
  std::string command;
  Payload payload;
  std::string webview_label;
  std::shared_ptr<Window> window;  // the calling window; null when the webview is not a window's
  App* app = nullptr;
  Reply reply;

  // The calling window, or the framework's error text when the webview is not a window's.
  std::expected<std::shared_ptr<Window>, std::string> calling_window() const;
};

// Returns true when the handler took the call (answered it or moved it into a task).
using CommandHandler = std::function<bool(Invoke&)>;

// Where a call came from, for the access decision.
struct CallSource {
  std::string command;        // the key as called: "kavet_x" or "plugin:svc|cmd"
  std::string window_label;
  std::string webview_label;
  bool local = false;         // the page lies on kv-app://localhost
  std::string origin_url;     // the calling frame's address (its Origin for sub-frames)
};
// Returns nothing when allowed, else the refusal text.
using AccessPolicy = std::function<Status(const CallSource&)>;

// True for an address whose pages are the application's own (beyond its embedded assets, which
// always are): what its windows may show, and where downloads may come from.
using OwnPages = std::function<bool(std::string_view address)>;
// Hands an address that the windows do not open to the system (the user's browser, mail
// program, ...). Called on the main thread; must not wait for what it starts.
using ExternalOpener = std::function<void(const std::string& address)>;

// A failed main-frame load, numbered as WebView2 numbers web errors.
struct LoadFailure {
  int status = 0;
  std::string failing_uri;
};

enum class WindowEventKind { FocusGained, FocusLost, Destroyed };
struct WindowEvent {
  WindowEventKind kind;
};

struct WindowConfig {
  std::string label;
  std::string url;  // an absolute address; app assets as kv-app://localhost/<path>
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<std::pair<double, double>> min_size;
  std::string init_script;  // runs in the top frame before page scripts
  bool focused = true;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual bool alive() const = 0;

  virtual Status show() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_fullscreen(bool on) = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status set_inner_size(double width, double height) = 0;
  virtual Status center() = 0;
  virtual Status close() = 0;
  virtual Status set_decorations(bool on) = 0;
  virtual std::expected<std::string, std::string> current_url() = 0;
  virtual Status clear_all_browsing_data() = 0;
  virtual Status navigate(const std::string& url) = 0;
  virtual Status evaluate_script(const std::string& js) = 0;
  // Read-only facts for the window and webview query services ("title", "inner_size",
  // "is_maximized", ...), as JSON.
  virtual std::expected<Json, std::string> query(std::string_view what) {
    return std::unexpected("window query `" + std::string(what) + "` is not supported");
  }

  // Window events, delivered on the main thread.
  virtual Status on_event(std::function<void(const WindowEvent&)> handler) = 0;
  // Called on the main thread for a failed main-frame load; a returned page replaces
  // WebKit's own error page, nullopt leaves the failure alone.
  virtual Status on_load_failed(std::function<std::optional<std::string>(const LoadFailure&)> handler) = 0;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string framework_version = "1.0.0";
};

class App {
 public:
  virtual ~App() = default;

  virtual std::expected<std::shared_ptr<Window>, std::string> build_window(WindowConfig config) = 0;
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  virtual std::vector<std::shared_ptr<Window>> windows() = 0;

  // Sends an application-wide event to every page listener and native listener.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
  // The same with an already serialised payload, sent unchanged (keeps its key order).
  virtual Status emit_json_text(std::string_view event, std::string json_text) = 0;
  virtual Status emit_to(std::string_view target_label, std::string_view event, const Json& payload) = 0;
  virtual void listen(std::string event, std::function<void(const Json&)> handler) = 0;

  // Ends the event loop with `code`, from any thread. Returns false if it cannot be delivered.
  virtual bool exit(int code) = 0;

  virtual const PackageInfo& package() const = 0;
  virtual const AssetSource* assets() const = 0;

  // The pools start their threads when first used: a program that runs no task has none.
  boost::asio::thread_pool& task_pool();
  boost::asio::thread_pool& blocking_pool();

  // Runs `fn` as a task of the runtime; nothing waits for it.
  template <typename F>
  void spawn(F&& fn) { boost::asio::post(task_pool(), std::forward<F>(fn)); }

  // Runs `fn` on the blocking pool; the future carries its result or its exception.
  template <typename F>
  auto spawn_blocking(F&& fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    boost::asio::post(blocking_pool(), [task] { (*task)(); });
    return fut;
  }

  // Managed state: one value per type, under one lock.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(state_mutex_);
    return state_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }
  template <typename T>
  std::shared_ptr<T> state() {
    std::lock_guard lock(state_mutex_);
    auto it = state_.find(std::type_index(typeid(T)));
    return it == state_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <typename T, typename F>
  bool manage_if_absent(F&& make) {
    std::lock_guard lock(state_mutex_);
    auto key = std::type_index(typeid(T));
    if (state_.count(key)) return false;
    state_.emplace(key, std::shared_ptr<T>(make()));
    return true;
  }

 protected:
  App();
  // Waits for the work of the pools started so far; for owners that must outlive it.
  void join_pools();

 private:
  std::once_flag tasks_once_, blocking_once_;
  std::unique_ptr<boost::asio::thread_pool> tasks_;
  std::unique_ptr<boost::asio::thread_pool> blocking_;
  std::mutex state_mutex_;
  std::map<std::type_index, std::shared_ptr<void>> state_;
};

class AppBuilder {
 public:
  AppBuilder& invoke_handler(CommandHandler handler);
  AppBuilder& setup(std::function<Status(App&)> step);
  AppBuilder& access_policy(AccessPolicy policy);
  AppBuilder& assets(std::shared_ptr<const AssetSource> assets);
  AppBuilder& package(PackageInfo info);
  // The application's own pages; without it only the embedded assets are.
  AppBuilder& own_pages(OwnPages pages);
  // Where links, forms and new-window requests to other addresses go; without it they are refused.
  AppBuilder& external_opener(ExternalOpener opener);
  // A 16 x 16 RGBA image (1,024 bytes, borrowed) for windows without an icon of their own.
  AppBuilder& default_icon(const std::uint8_t* rgba16);

  // Initialises GTK and WebKit, runs the set-up step once and then the main loop.
  // Returns the exit code, or the error that stopped the start.
  std::expected<int, std::string> run(int argc, char** argv);

  struct Settings;
 private:
  std::shared_ptr<Settings> settings_ = make_settings();
  static std::shared_ptr<Settings> make_settings();
};

}  // namespace webshell
