// The permission manifests: one allow-/deny- pair per command, for the application's own
// commands and for every command of the framework's core services.
#include "context/authority.hpp"

namespace kavet::context {
namespace {

// Works on its own copy, so the caller's text stays as it was. The mapping cannot be undone: "a_b"
// and "a-b" both give "a-b", so two commands differing only in that character would end up with
// the same permission identifiers.
std::string dashed(std::string_view command) {
  std::string s(command);
  // The loop variable has to be a reference; by value, the replacement would change a copy and
  // leave the string untouched.
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

// The first list is taken by value, so appending to it never alters the caller's vector. Order is
// kept and duplicates are not removed.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Takes the commands as two separate lists, so every default is also in the full list. For
// "webview", 4 defaults and 14 others give 18 commands, defaults first. The defaults are copied
// into the join, not moved, because the third field still needs them afterwards.
ServiceCommands service(std::string name, std::vector<std::string> defaults, std::vector<std::string> others) {
  return ServiceCommands{std::move(name), join(defaults, others), defaults};
}

// The two permissions differ only in which list holds the command: the allow list for one, the
// deny list for the other. That list keeps the underscore spelling; only the identifier is dashed.
void add_pair(PermissionManifest& m, const std::string& command) {
  Permission allow{allow_permission(command), std::nullopt, {command}, {}, std::nullopt};
  Permission deny{deny_permission(command), std::nullopt, {}, {command}, std::nullopt};
  // The map copies the key from the identifier before the permission is moved into the value. If
  // the identifier is already present, emplace keeps the earlier entry and drops this one.
  m.permissions.emplace(allow.identifier, std::move(allow));
  m.permissions.emplace(deny.identifier, std::move(deny));
}

}  // namespace

// The map keys and the members of the default sets both come from this function, so a change to
// the format reaches both together.
std::string allow_permission(std::string_view command) { return "allow-" + dashed(command); }
std::string deny_permission(std::string_view command) { return "deny-" + dashed(command); }

// Built once on the first call and shared afterwards, so callers may hold on to the reference. The
// 20 commands here become 40 permissions.
const std::vector<std::string>& app_commands() {
  static const std::vector<std::string> commands = {
      "kavet_app_ready",      "kavet_gate_open",     "kavet_gate_show",          "kavet_open_app_window",
      "kavet_open_window",    "kavet_signin_forget", "kavet_signin_forget_here", "kavet_signin_mint",
      "kavet_signin_share",   "kavet_signin_state",  "kavet_update_begin",       "kavet_update_chunk",
      "kavet_update_install", "kavet_window_ctl",    "tts_available",            "tts_speak",
      "tts_stop",             "tuvo_devtools",       "tuvo_private_window",      "tuvo_set_options",
  };
  return commands;
}

// Default commands are the read-only queries and the page API's own plumbing; the setters and
// other state-changing commands exist but are granted by no default set, because the program
// does that work itself through its own commands.
const std::vector<ServiceCommands>& core_services() {
  // Command names need to be unique only within one service: "set_theme" appears under both "app"
  // and "window", and separate manifests keep the two apart. Moving a name from the second list to
  // the first adds it to that service's default set.
  static const std::vector<ServiceCommands> services = {
      service("app",
              {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "webshell_version"},
              {"default_window_icon", "exit", "hide", "restart", "set_dock_visibility", "set_theme", "show"}),
      service("event", {"emit", "emit_to", "listen", "unlisten"}, {}),
      service("image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}),
      service("menu",
              {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"},
              {}),
      service("path",
              {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
              {}),
      service("resources", {"close"}, {}),
      service("tray",
              {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
               "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
               "set_visible"},
              {}),
      service("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
              {"clear_all_browsing_data", "create_webview", "create_webview_window", "navigate", "reparent",
               "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
               "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide",
               "webview_show"}),
      service("window",
              {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
               "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
               "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
               "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
               "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
               "title"},
              {"center",
               "close",
               "create",
               "destroy",
               "hide",
               "maximize",
               "minimize",
               "request_user_attention",
               "set_always_on_bottom",
               "set_always_on_top",
               "set_background_color",
               "set_badge_count",
               "set_badge_label",
               "set_closable",
               "set_content_protected",
               "set_cursor_grab",
               "set_cursor_icon",
               "set_cursor_position",
               "set_cursor_visible",
               "set_decorations",
               "set_effects",
               "set_enabled",
               "set_focus",
               "set_focusable",
               "set_fullscreen",
               "set_icon",
               "set_ignore_cursor_events",
               "set_max_size",
               "set_maximizable",
               "set_min_size",
               "set_minimizable",
               "set_overlay_icon",
               "set_position",
               "set_progress_bar",
               "set_resizable",
               "set_shadow",
               "set_simple_fullscreen",
               "set_size",
               "set_size_constraints",
               "set_skip_taskbar",
               "set_theme",
               "set_title",
               "set_title_bar_style",
               "set_visible_on_all_workspaces",
               "show",
               "start_dragging",
               "start_resize_dragging",
               "toggle_maximize",
               "unmaximize",
               "unminimize"}),
  };
  return services;
}

// Builds a new map on each call: the application, "core" and nine services, 11 manifests in all.
ManifestMap build_manifests() {
  ManifestMap manifests;

  PermissionManifest app;
  // No default set is assigned here, so this manifest has allow and deny permissions but no set
  // that grants them as a group.
  for (const auto& command : app_commands()) add_pair(app, command);
  manifests.emplace(std::string(kAppManifestKey), std::move(app));

  // "core" grants nothing itself; its default set gathers the services' default sets.
  PermissionManifest core;
  // Members take the form "core:path:default", which is a manifest key followed by the name of its
  // default set. The service names below are written out by hand, so a service added to
  // core_services() must be added here too, or its defaults stay out of this set.
  PermissionSet core_default{"default", "", {}};
  for (const char* s : {"path", "event", "window", "webview", "app", "image", "resources", "menu", "tray"})
    core_default.permissions.push_back(std::string("core:") + s + ":default");
  core.default_set = std::move(core_default);
  manifests.emplace("core", std::move(core));

  // Each name gets its "core:" prefix when the manifest is stored, matching the references
  // collected above.
  for (const auto& svc : core_services()) {
    PermissionManifest m;
    for (const auto& command : svc.commands) add_pair(m, command);
    PermissionSet def{"default", "", {}};
    // Each member names a permission that add_pair has already stored, because the defaults are
    // part of the full command list. For example, "webview_size" adds "allow-webview-size".
    // Commands outside the defaults keep their pair but are not in the set.
    for (const auto& command : svc.defaults) def.permissions.push_back(allow_permission(command));
    m.default_set = std::move(def);
    manifests.emplace("core:" + svc.service, std::move(m));
  }
  return manifests;
}

}  // namespace kavet::context
