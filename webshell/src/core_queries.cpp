// The read-only core services: app identity, window and webview facts, and path helpers.
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>

#include "core_services.hpp"

namespace webshell::detail {
namespace {

namespace fs = std::filesystem;

// Looks up one argument. A raw-byte payload, a missing key and an explicit null all come back as
// nullptr, so callers need one test. The pointer leads into the payload of `inv` and is valid only
// while that payload stays unchanged.
const Json* arg(const Invoke& inv, const char* key) {
  if (inv.payload.is_bytes() || !inv.payload.json().is_object()) return nullptr;
  auto it = inv.payload.json().find(key);
  return it == inv.payload.json().end() || it->is_null() ? nullptr : &*it;
}

std::expected<std::string, std::string> string_arg(const Invoke& inv, const char* key, const std::string& cmd) {
  const Json* v = arg(inv, key);
  if (!v) return std::unexpected("invalid args `" + std::string(key) + "` for command `" + cmd +
                                 "`: command " + cmd + " missing required key " + key);
  if (!v->is_string())
    return std::unexpected("invalid args `" + std::string(key) + "` for command `" + cmd +
                           "`: expected a string, got " + v->type_name());
  return v->get<std::string>();
}

void answer(Invoke& inv, const std::expected<Json, std::string>& r) {
  if (r) inv.reply.resolve(*r); else inv.reply.reject(r.error());
}

// The window a query names through "label", else the calling window.
std::expected<std::shared_ptr<Window>, std::string> target_window(App& app, const Invoke& inv) {
  // A label that matches no window is an error and does not fall back to the caller; a missing or
  // null label does.
  if (const Json* label = arg(inv, "label"); label && label->is_string()) {
    auto w = app.get_window(label->get<std::string>());
    if (!w) return std::unexpected("window not found: " + label->get<std::string>());
    return w;
  }
  return inv.calling_window();
}

// Screen coordinates are ints to the windowing system; a number beyond them (1e300, say) names no
// point of any screen, and converting it would be undefined.
std::optional<int> screen_coordinate(const Json& v) {
  // The caller must have checked that `v` is a number. Both bounds are exact in a double, and the
  // cast drops the fraction, so the open range holds just the values that fit: 2147483647.9
  // becomes 2147483647, while 2147483648 is turned down.
  const double d = v.get<double>();
  constexpr double kBelow = double(std::numeric_limits<int>::min()) - 1.0;
  constexpr double kAbove = double(std::numeric_limits<int>::max()) + 1.0;
  // Written as a negated "inside" test because comparisons with NaN are false; testing for
  // "outside" would let NaN through to the cast.
  if (!(d > kBelow && d < kAbove)) return std::nullopt;  // NaN too
  return static_cast<int>(d);
}

// An empty variable counts as unset. With XDG_CACHE_HOME unset and HOME=/home/u, the cache
// directory is /home/u/.cache.
std::string env_dir(const char* var, const char* under_home) {
  const char* v = std::getenv(var);
  if (v && *v) return v;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/" + under_home;
}

std::expected<std::string, std::string> base_directory(App& app, const std::string& name) {
  const std::string& id = app.package().identifier;
  const char* home = std::getenv("HOME");
  if (name == "home") return std::string(home ? home : "");
  if (name == "temp") return fs::temp_directory_path().string();
  if (name == "data") return env_dir("XDG_DATA_HOME", ".local/share");
  if (name == "cache") return env_dir("XDG_CACHE_HOME", ".cache");
  if (name == "config") return env_dir("XDG_CONFIG_HOME", ".config");
  // Both names give the same directory here: the data directory followed by the application's
  // identifier.
  if (name == "appData" || name == "appLocalData") return env_dir("XDG_DATA_HOME", ".local/share") + "/" + id;
  if (name == "appCache") return env_dir("XDG_CACHE_HOME", ".cache") + "/" + id;
  if (name == "appConfig") return env_dir("XDG_CONFIG_HOME", ".config") + "/" + id;
  return std::unexpected("unknown base directory: " + name);
}

// Returns true once it has answered, rejections included, and false only for a command it does not
// know, with the reply still unused. Each branch must answer once and then return true.
bool path_service(App& app, Invoke& inv, const std::string& cmd) {
  if (cmd == "join") {
    const Json* paths = arg(inv, "paths");
    if (!paths || !paths->is_array()) {
      inv.reply.reject("invalid args `paths` for command `join`: expected a list of strings");
      return true;
    }
    fs::path out;
    for (const auto& p : *paths) {
      if (!p.is_string()) {
        inv.reply.reject("invalid args `paths` for command `join`: expected a list of strings");
        return true;
      }
      // Appending an absolute path replaces what came before: "a", "b" gives a/b, but "a", "/b"
      // gives /b. The result is not normalized, so "a", "..", "b" stays a/../b.
      out /= p.get<std::string>();
    }
    inv.reply.resolve(out.string());
    return true;
  }
  if (cmd == "resolve_directory") {
    auto dir = string_arg(inv, "directory", cmd);
    if (!dir) { inv.reply.reject(dir.error()); return true; }
    auto base = base_directory(app, *dir);
    if (!base) { inv.reply.reject(base.error()); return true; }
    fs::path out = *base;
    // `path` is optional, and an absolute one replaces the base directory.
    if (const Json* p = arg(inv, "path"); p && p->is_string()) out /= p->get<std::string>();
    // Normalizing works on the text alone and does not touch the disk: /home/u/a/../b becomes
    // /home/u/b even if a is a symbolic link or does not exist.
    inv.reply.resolve(out.lexically_normal().string());
    return true;
  }
  if (cmd == "resolve") {
    const Json* paths = arg(inv, "paths");
    if (!paths || !paths->is_array()) {
      inv.reply.reject("invalid args `paths` for command `resolve`: expected a list of strings");
      return true;
    }
    // Starts from the process's working directory, so relative parts resolve against it; an
    // absolute part restarts the path.
    fs::path out = fs::current_path();
    for (const auto& p : *paths)
      if (p.is_string()) out /= p.get<std::string>();
    inv.reply.resolve(out.lexically_normal().string());
    return true;
  }
  // This gate comes before the `path` check so that an unknown command returns false instead of
  // complaining about a missing argument. The final else below relies on it: only "normalize" can
  // get there. A new command must be added in both places.
  if (cmd != "basename" && cmd != "dirname" && cmd != "extname" && cmd != "is_absolute" && cmd != "normalize")
    return false;
  auto path = string_arg(inv, "path", cmd);
  if (!path) { inv.reply.reject(path.error()); return true; }
  fs::path p(*path);
  if (cmd == "basename") {
    std::string base = p.filename().string();
    if (const Json* ext = arg(inv, "ext"); ext && ext->is_string()) {
      std::string e = ext->get<std::string>();
      // Strictly longer, so a name is never cut down to nothing: "a.txt" with ext ".txt" gives
      // "a", but ".txt" stays ".txt".
      if (base.size() > e.size() && base.compare(base.size() - e.size(), e.size(), e) == 0)
        base.resize(base.size() - e.size());
    }
    inv.reply.resolve(base);
  } else if (cmd == "dirname") {
    inv.reply.resolve(p.parent_path().string());
  } else if (cmd == "extname") {
    // The extension comes with its dot, removed below: "a.tar.gz" gives "gz". A name such as
    // ".profile" has none and is rejected, while "a." resolves to an empty string.
    std::string e = p.extension().string();
    if (e.empty()) inv.reply.reject("the path has no extension");
    else inv.reply.resolve(e.substr(1));
  } else if (cmd == "is_absolute") {
    inv.reply.resolve(p.is_absolute());
  } else {
    inv.reply.resolve(p.lexically_normal().string());
  }
  return true;
}

}  // namespace

// True means the reply has been used, even for a rejection; false means nothing was answered and
// the caller still has to. A handled command must therefore not fall through to a later branch.
bool handle_query_service(App& app, Invoke& inv, const std::string& service, const std::string& cmd) {
  const PackageInfo& pkg = app.package();
  if (service == "app") {
    if (cmd == "name") { inv.reply.resolve(pkg.name); return true; }
    if (cmd == "version") { inv.reply.resolve(pkg.version); return true; }
    if (cmd == "identifier") { inv.reply.resolve(pkg.identifier); return true; }
    if (cmd == "webshell_version") { inv.reply.resolve(pkg.framework_version); return true; }
    if (cmd == "bundle_type") { inv.reply.resolve(nullptr); return true; }
    if (cmd == "supports_multiple_windows") { inv.reply.resolve(true); return true; }
    if (cmd == "register_listener" || cmd == "remove_listener") {
      // App-level events (back button and the like) do not exist on the desktop.
      inv.reply.resolve(nullptr);
      return true;
    }
    return false;
  }
  if (service == "window") {
    if (cmd == "get_all_windows") {
      Json labels = Json::array();
      for (auto& w : app.windows()) labels.push_back(w->label());
      inv.reply.resolve(labels);
      return true;
    }
    if (cmd == "activity_name" || cmd == "scene_identifier") {
      inv.reply.reject(cmd + " is only available on mobile systems");
      return true;
    }
    if (cmd == "monitor_from_point") {
      const Json* x = arg(inv, "x");
      const Json* y = arg(inv, "y");
      // Tested before screen_coordinate, which reads the values as numbers without checking their
      // type.
      if (!x || !y || !x->is_number() || !y->is_number()) {
        inv.reply.reject("invalid args `x` for command `monitor_from_point`: expected numbers x and y");
        return true;
      }
      auto px = screen_coordinate(*x), py = screen_coordinate(*y);
      if (!px || !py) {
        // Names the first coordinate that failed, so x is reported when both are out of range.
        inv.reply.reject(std::string("invalid args `") + (px ? "y" : "x") +
                         "` for command `monitor_from_point`: outside the screen coordinate range");
        return true;
      }
      auto w = target_window(app, inv);
      if (!w) { inv.reply.reject(w.error()); return true; }
      // The point travels inside the query's name, already cut to whole numbers: x 10.7 and y -3
      // become "monitor_from_point:10:-3".
      answer(inv, (*w)->query("monitor_from_point:" + std::to_string(*px) + ":" + std::to_string(*py)));
      return true;
    }
    // Only names in this table, matched exactly, are passed on to Window::query under the "window"
    // service. A new plain query needs an entry here, or the command is reported as unhandled.
    static const char* const queries[] = {
        "available_monitors", "current_monitor", "cursor_position", "inner_position", "inner_size",
        "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
        "is_resizable", "is_visible", "outer_position", "outer_size", "primary_monitor", "scale_factor",
        "theme", "title"};
    for (const char* q : queries) {
      if (cmd != q) continue;
      auto w = target_window(app, inv);
      if (!w) { inv.reply.reject(w.error()); return true; }
      answer(inv, (*w)->query(cmd));
      return true;
    }
    return false;
  }
  if (service == "webview") {
    if (cmd == "get_all_webviews") {
      Json list = Json::array();
      // A window and its webview share one label, so it is given twice; handle_ipc fills
      // CallSource the same way.
      for (auto& w : app.windows()) list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
      inv.reply.resolve(list);
      return true;
    }
    if (cmd == "internal_toggle_devtools") {
      inv.reply.reject("developer tools are not available in this program");
      return true;
    }
    if (cmd == "webview_position" || cmd == "webview_size") {
      auto w = target_window(app, inv);
      if (!w) { inv.reply.reject(w.error()); return true; }
      answer(inv, (*w)->query(cmd));
      return true;
    }
    return false;
  }
  if (service == "path") return path_service(app, inv, cmd);
  return false;
}

}  // namespace webshell::detail
