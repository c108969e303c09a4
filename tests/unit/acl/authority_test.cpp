/*
 * Checks the access rules the application ships with: which commands a page may call, judged by
 * window label, page address and whether the page is local. Most tests read one shared Authority,
 * built on first use, which holds the manifests and the table resolved from them. Some look at
 * decisions made from that table, others pin its exact keys, grants and counts, so adding a
 * command means updating the lists and totals here. The capability tests resolve small or altered
 * capabilities of their own, and the last test asks about page addresses alone, without a window
 * or a command.
 */
#include <gtest/gtest.h>

#include <set>

#include "context/authority.hpp"
#include "kavet/build_settings.hpp"
#include "webshell/url.hpp"

namespace {

using namespace kavet::context;
using webshell::CallSource;
using webshell::acl::check_access;
using webshell::acl::matching_grants;

// Built once and kept for the whole run, so references and grant pointers taken from it stay valid
// between tests. The error text is only evaluated when the build failed, because gtest runs the
// streamed part on failure alone.
const Authority& authority() {
  static const Authority a = [] {
    auto built = build_authority();
    EXPECT_TRUE(built) << built.error();
    return std::move(*built);
  }();
  return a;
}

// Taken from the build settings, so the address cases follow a changed panel origin without being
// edited.
std::string panel_host() { return webshell::url::parse(kavet::settings::kPanelOrigin)->host; }
std::string base() { return kavet::settings::kBaseDomain; }

// A call from a page that is not local. The one label fills both the window and the webview field;
// a case where the two differ has to spell out its CallSource.
CallSource remote(std::string command, std::string window, std::string address) {
  return CallSource{std::move(command), window, window, false, std::move(address)};
}

// One row of the decision table; the name is printed when the row fails, since the loop gives no
// other hint of which one it was.
struct Decision {
  const char* name;
  CallSource source;
  bool allowed;
};

// A call passes only if the command is in the table and one grant fits both the window label and
// the origin. The rows mostly start from an allowed call and change a single thing, so a failing
// row points at the rule that moved.
TEST(AccessDecision, Table) {
  const std::string panel = "https://" + panel_host();
  const std::string page = panel + "/app/quenth?standalone=1&sv=1.0.0.2";
  const std::string sibling = std::string("https://") + kavet::settings::kSiblingHost + "/games/x?y=1#z";
  // The subdomain grant needs a label in front of the base domain: "games." plus the base passes,
  // the bare base does not. Ports count too, so the panel host on 8443 is refused although its
  // name matches. An asset address passes only with the local flag set, and that flag does not
  // help a window whose label is not granted, such as "kavet-game".
  const std::vector<Decision> cases = {
      {"main on the panel page", remote("kavet_signin_state", "main", page), true},
      {"default panel-window label", remote("kavet_signin_state", "kavet-game", page), false},
      {"battle window", remote("kavet_signin_state", "kavet-battle-1", page), true},
      {"private window", remote("kavet_signin_state", "private-x", page), true},
      {"label glob is case-sensitive", remote("kavet_signin_state", "Main", page), false},
      {"webview label does not stand in for the window's",
       CallSource{"kavet_signin_state", "kavet-game", "main", false, page}, false},
      {"plain http", remote("kavet_signin_state", "main", "http://" + panel_host() + "/app/quenth"), false},
      {"another domain", remote("kavet_signin_state", "main", "https://evil.example/"), false},
      {"the base domain itself", remote("kavet_signin_state", "main", "https://" + base() + "/"), false},
      {"another port of the panel host", remote("kavet_signin_state", "main", panel + ":8443/"), false},
      {"look-alike host", remote("kavet_signin_state", "main", "https://" + panel_host() + ".evil.example/"), false},
      {"backslash trick", remote("kavet_signin_state", "main", "https://evil.example\\@" + panel_host() + "/"),
       false},
      {"sandboxed frame", remote("kavet_signin_state", "main", "null"), false},
      {"no address", remote("kavet_signin_state", "main", ""), false},
      {"sibling site", remote("kavet_signin_state", "main", sibling), true},
      {"another subdomain", remote("kavet_signin_state", "private-1", "https://games." + base() + "/"), true},
      {"panel origin without path", remote("kavet_signin_state", "main", panel), true},
      {"local asset page", CallSource{"kavet_signin_state", "main", "main", true, "kv-app://localhost/index.html"},
       true},
      {"asset address without the local flag",
       remote("kavet_signin_state", "main", "kv-app://localhost/index.html"), false},
      {"local page in an unknown window", CallSource{"kavet_app_ready", "kavet-game", "kavet-game", true, ""},
       false},
      {"core setter from the panel", remote("plugin:window|set_size", "main", page), false},
      {"core setter from a local page", CallSource{"plugin:window|set_size", "main", "main", true, ""}, false},
      {"core setter from a subdomain", remote("plugin:webview|clear_all_browsing_data", "main",
                                              "https://a." + base() + "/"), false},
      {"core query", remote("plugin:window|is_maximized", "main", page), true},
      {"core event", remote("plugin:event|listen", "kavet-battle-x", page), true},
      {"tuvo command passes the table", remote("tuvo_devtools", "main", page), true},
      {"tuvo_set_options", remote("tuvo_set_options", "private-a", sibling), true},
      {"unknown command", remote("kavet_nonexistent", "main", page), false},
      {"underscore-free key spelling", remote("kavet-signin-state", "main", page), false},
  };
  for (const auto& c : cases) {
    auto status = check_access(authority().table, c.source);
    EXPECT_EQ(status.has_value(), c.allowed) << c.name;
    // error() may only be read when the status holds no value. A call that was wrongly allowed has
    // already failed the comparison above, so it is skipped here.
    if (!c.allowed && !status) {
      EXPECT_EQ(status.error(), "Command " + c.source.command + " not allowed by ACL") << c.name;
    }
  }
}

// The result points into the table itself, which is why addresses are compared and not contents. A
// command's grants stand in the order local, panel, sibling, subdomains, at indexes 0 to 3.
TEST(AccessDecision, SelectedGrantsFollowTableOrder) {
  const auto& table = authority().table;
  auto panel_call = matching_grants(table, remote("kavet_signin_state", "main", "https://" + panel_host() + "/x"));
  ASSERT_TRUE(panel_call);
  const auto& all = table.allowed.at("kavet_signin_state");
  // The panel's own grant and the subdomain grant; the sibling grant does not cover the panel.
  ASSERT_EQ(panel_call->size(), 2u);
  // The panel host also lies under the base domain, so it fits grant 1 by its own origin and grant
  // 3 by the wildcard; the matches come back in table order.
  EXPECT_EQ((*panel_call)[0], &all[1]);
  EXPECT_EQ((*panel_call)[1], &all[3]);

  // A local call fits the local grant alone, and the empty address does not stand in its way.
  auto local_call = matching_grants(table, CallSource{"tts_speak", "main", "main", true, ""});
  ASSERT_TRUE(local_call);
  ASSERT_EQ(local_call->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<webshell::acl::Local>((*local_call)[0]->context));
}

// Needs a capability of its own, because the application's table has no denied commands. It covers
// local pages in the "main" window and names no remote origin.
TEST(AccessDecision, DeniedCommandWinsOverAllowed) {
  Capability cap{"test", {"main"}, {}, true, {}, {"allow-tts-speak", "deny-tts-speak", "allow-tts-stop"}};
  auto table = resolve_capability(cap, build_manifests());
  ASSERT_TRUE(table) << table.error();
  EXPECT_EQ(table->denied.count("tts_speak"), 1u);
  auto refused = check_access(*table, CallSource{"tts_speak", "main", "main", true, ""});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Command tts_speak not allowed by ACL");
  // The control: a denial takes away its own command and leaves the others of the same capability
  // usable.
  EXPECT_TRUE(check_access(*table, CallSource{"tts_stop", "main", "main", true, ""}));
}

// The expected keys are written in byte order, as the table's keys are compared with them position
// by position. A new command therefore has to go in at its sorted place: "kavet_" keys first, then
// "plugin:", "tts_" and "tuvo_".
TEST(CommandTable, KeysInByteOrderWithFourGrantsEach) {
  const auto& table = authority().table;
  std::vector<std::string> expected = {
      "kavet_app_ready", "kavet_gate_open", "kavet_gate_show", "kavet_open_app_window", "kavet_open_window",
      "kavet_signin_forget", "kavet_signin_forget_here", "kavet_signin_mint", "kavet_signin_share",
      "kavet_signin_state", "kavet_update_begin", "kavet_update_chunk", "kavet_update_install", "kavet_window_ctl"};
  // Builds keys of the form "plugin:window|theme" from a plugin name and its commands. The calls
  // below must keep the plugins in order as well.
  auto add = [&](const std::string& plugin, std::vector<std::string> commands) {
    for (auto& c : commands) expected.push_back("plugin:" + plugin + "|" + c);
  };
  add("app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "supports_multiple_windows", "version", "webshell_version"});
  add("event", {"emit", "emit_to", "listen", "unlisten"});
  add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
  add("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
               "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
               "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
               "set_text", "text"});
  add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
  add("resources", {"close"});
  add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
               "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
               "set_visible"});
  // Four commands out of the webview manifest's 18 (36 permissions, half of them denials). Others,
  // clear_all_browsing_data among them, must stay out of the table.
  add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  add("window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                 "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                 "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                 "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                 "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                 "title"});
  for (const char* k : {"tts_available", "tts_speak", "tts_stop", "tuvo_devtools", "tuvo_private_window",
                        "tuvo_set_options"})
    expected.push_back(k);
  // Checks the list above before it is used: 14 "kavet_" keys, 92 plugin keys and 6 "tts_" and
  // "tuvo_" keys make 112. A slip in the list then shows up as such and not as a wrong table.
  ASSERT_EQ(expected.size(), 112u);

  std::vector<std::string> keys;
  for (const auto& [key, grants] : table.allowed) keys.push_back(key);
  EXPECT_EQ(keys, expected);

  // In the order of the remote grants. Grant 0 is the local one, so grant i belongs to source i -
  // 1.
  const std::string sources[] = {"https://" + panel_host(), std::string("https://") + kavet::settings::kSiblingHost,
                                 "https://*." + base()};
  // Holds the addresses of the compiled patterns. The table keeps those patterns alive throughout,
  // so two different ones cannot share an address and the set's size counts distinct objects.
  std::set<const void*> patterns;
  std::size_t grants_total = 0;
  for (const auto& [key, grants] : table.allowed) {
    // Has to stop the test on a mismatch, since the lines below index four grants without
    // checking.
    ASSERT_EQ(grants.size(), 4u) << key;
    grants_total += grants.size();
    EXPECT_TRUE(std::holds_alternative<webshell::acl::Local>(grants[0].context)) << key;
    for (int i = 0; i < 4; ++i) {
      const auto& g = grants[i];
      EXPECT_FALSE(g.scope_id.has_value());
      EXPECT_TRUE(g.webviews.empty());
      // The window globs are shared by all four grants, so a local page is bound to the same
      // labels as a remote one.
      ASSERT_EQ(g.windows.size(), 3u);
      EXPECT_EQ(g.windows[0].source(), "main");
      EXPECT_EQ(g.windows[1].source(), "kavet-battle-*");
      EXPECT_EQ(g.windows[2].source(), "private-*");
      if (i == 0) continue;
      const auto* r = std::get_if<webshell::acl::Remote>(&g.context);
      ASSERT_NE(r, nullptr) << key;
      EXPECT_EQ(r->source, sources[i - 1]) << key;
      ASSERT_NE(r->pattern, nullptr);
      patterns.insert(r->pattern.get());
    }
  }
  // 112 keys with 4 grants each give 448; without the local grant of each key, 3 × 112 = 336
  // remote ones remain.
  EXPECT_EQ(grants_total, 448u);
  EXPECT_EQ(patterns.size(), 336u);  // every remote grant parsed its own pattern
  EXPECT_TRUE(table.denied.empty());
  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_TRUE(table.has_app_manifest);
}

// Pins the size of each manifest and the naming rule its permissions follow. The rule matters
// because a capability refers to permissions by name, so a misnamed one could not be granted.
TEST(Manifests, CountsAndTheAllowDenyRule) {
  const auto& manifests = authority().manifests;
  // Manifest key, number of permissions, size of the default set. A command has an allow and a
  // deny permission, so the 40 of "__app-acl__" stand for 20 commands. The rows must be in key
  // order, because the loop walks the manifests alongside them.
  const std::vector<std::tuple<std::string, std::size_t, std::size_t>> expected = {
      {"__app-acl__", 40, 0},   {"core", 0, 9},        {"core:app", 30, 8},   {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22}, {"core:path", 16, 8},  {"core:resources", 2, 1},
      {"core:tray", 24, 12},    {"core:webview", 36, 4}, {"core:window", 156, 28}};
  // Comes before the loop so that the iterator cannot run past the last manifest.
  ASSERT_EQ(manifests.size(), expected.size());
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const auto& [key, permissions, defaults] : expected) {
    ASSERT_EQ(it->first, key);
    const auto& m = it->second;
    EXPECT_EQ(m.permissions.size(), permissions) << key;
    // A missing default set counts as 0, the same as an empty one.
    EXPECT_EQ(m.default_set ? m.default_set->permissions.size() : 0u, defaults) << key;
    EXPECT_TRUE(m.permission_sets.empty());
    EXPECT_FALSE(m.scope_schema.has_value());
    if (m.default_set) {
      EXPECT_EQ(m.default_set->identifier, "default");
      EXPECT_EQ(m.default_set->description, "");
    }
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.description.has_value());
      EXPECT_FALSE(p.platforms.has_value());
      // The prefix decides which command list must hold the one command; the other list has to be
      // empty, so a permission never allows and denies at once.
      const bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      const auto& commands = allow ? p.commands_allow : p.commands_deny;
      EXPECT_TRUE((allow ? p.commands_deny : p.commands_allow).empty()) << id;
      ASSERT_EQ(commands.size(), 1u) << id;
      // Rebuilds the identifier from the command with each underscore turned into a hyphen:
      // kavet_open_window gives "allow-kavet-open-window".
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + [&] {
        std::string s = commands[0];
        for (auto& c : s) if (c == '_') c = '-';
        return s;
      }()) << key;
      // Each allow- has its deny- twin.
      std::string twin = allow ? "deny-" + id.substr(6) : "allow-" + id.substr(5);
      EXPECT_EQ(m.permissions.count(twin), 1u) << id;
    }
    // A default set names only allow- permissions of its own manifest (or, for "core", the sets).
    if (m.default_set && key != "core") {
      for (const auto& member : m.default_set->permissions) EXPECT_EQ(m.permissions.count(member), 1u) << member;
    }
    total += m.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 366u);

  const auto& app = manifests.at("__app-acl__");
  // Only the hyphenated spelling exists. The failure case with an underscored identifier below
  // relies on that.
  EXPECT_EQ(app.permissions.count("allow-kavet-open-window"), 1u);
  EXPECT_EQ(app.permissions.count("allow-kavet_open_window"), 0u);
  // A vector comparison, so the order counts too, and it is not alphabetical as the manifest keys
  // are.
  EXPECT_EQ(manifests.at("core").default_set->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // State-changing commands have permissions but are in no default set.
  const auto& window = manifests.at("core:window");
  // Only the presence of these permissions is checked here. That they are not granted shows in the
  // decision table, where set_size is refused even to a local page.
  EXPECT_EQ(window.permissions.count("allow-set-size"), 1u);
  EXPECT_EQ(window.permissions.count("allow-close"), 1u);
  EXPECT_EQ(manifests.at("core:webview").permissions.count("allow-clear-all-browsing-data"), 1u);
}

// An entry that cannot be resolved must fail the whole capability and not be dropped, or the table
// would quietly differ from what the capability says.
TEST(ResolveCapability, FailuresStopTheBuild) {
  const auto manifests = build_manifests();
  // Gives each case a fresh copy of the main capability with one entry added. That capability
  // resolves by itself, so a failure must come from the added entry.
  auto with = [](auto change) {
    Capability cap = *main_capability();
    change(cap);
    return cap;
  };
  struct Case {
    const char* name;
    Capability cap;
  };
  const std::vector<Case> cases = {
      {"bad window glob", with([](Capability& c) { c.windows.push_back("kavet-[0-9]"); })},
      {"bad webview glob", with([](Capability& c) { c.webviews.push_back("{a,b}"); })},
      {"bad URL pattern", with([](Capability& c) { c.remote.push_back("https://h.example/:id"); })},
      {"URL pattern with a regular expression", with([](Capability& c) { c.remote.push_back("https://(a|b).example"); })},
      {"pattern without authority", with([](Capability& c) { c.remote.push_back("https:panel.example"); })},
      {"underscored identifier", with([](Capability& c) { c.permissions.push_back("allow-kavet_open_window"); })},
      {"unknown manifest", with([](Capability& c) { c.permissions.push_back("core:nope:default"); })},
      {"core grants nothing by itself", with([](Capability& c) { c.permissions.push_back("core:allow-emit"); })},
  };
  for (const auto& c : cases) {
    auto table = resolve_capability(c.cap, manifests);
    EXPECT_FALSE(table) << c.name;
    if (!table) {
      EXPECT_FALSE(table.error().empty()) << c.name;
    }
  }
  // A single core permission resolves to its plugin key.
  Capability one{"one", {"main"}, {}, true, {}, {"core:window:allow-set-size"}};
  auto table = resolve_capability(one, manifests);
  ASSERT_TRUE(table) << table.error();
  // Exactly one key: naming a single permission does not pull in the default set of its manifest.
  // The key takes the command's underscores, not the identifier's hyphens.
  ASSERT_EQ(table->allowed.size(), 1u);
  EXPECT_EQ(table->allowed.begin()->first, "plugin:window|set_size");
}

}  // namespace

// The application's own pages are exactly the capability's remote origins.
TEST(AdmitsPage, TheCapabilitysRemoteOriginsOnly) {
  using webshell::acl::admits_page;
  const std::string panel = "https://" + panel_host();
  // The same origins as in the decision table, but the path plays no part: a download address on
  // the panel host is as much an own page as the application page. Scheme, host and port must all
  // fit.
  const std::vector<std::pair<std::string, bool>> cases = {
      {panel + "/app/quenth?standalone=1", true},
      {panel + "/e2e-dl/file?v=1", true},
      {std::string("https://") + kavet::settings::kSiblingHost + "/x", true},
      {"https://games." + base() + "/", true},
      {"https://" + base() + "/", false},
      {"http://" + panel_host() + "/", false},
      {panel + ":8443/", false},
      {"https://evil.example/", false},
      {"https://" + panel_host() + ".evil.example/", false},
      {"mailto:someone@" + base(), false},
      {"kv-app://localhost/index.html", false},  // the embedded assets are the framework's own rule
      {"not an address", false},
  };
  // Only the table and the address go in, so the answer does not depend on a window label or a
  // local flag.
  for (const auto& [address, own] : cases) EXPECT_EQ(admits_page(authority().table, address), own) << address;
}
