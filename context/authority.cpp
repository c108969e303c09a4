// The program's capability and its resolution into the framework's command table.
#include "context/authority.hpp"

#include <memory>
#include <set>

#include "kavet/build_settings.hpp"
#include "webshell/url.hpp"

namespace kavet::context {
namespace {

using webshell::acl::CommandTable;
using webshell::acl::Glob;
using webshell::acl::ResolvedCommand;
using webshell::acl::UrlPattern;

// Command keys gathered from all references. Being sets, they absorb a command reached through
// several permissions, so it gets one table entry per side.
struct Resolved {
  std::set<std::string> allow;
  std::set<std::string> deny;
};

// Builds the key a command is stored under: "close" of "core:window" becomes
// "plugin:window|close", while a command of the application's own manifest keeps its bare name.
std::string command_key(const std::string& manifest, const std::string& command) {
  if (manifest == kAppManifestKey) return command;
  std::string_view service = manifest;
  if (service.starts_with("core:")) service.remove_prefix(5);
  return "plugin:" + std::string(service) + "|" + command;
}

// Resolves one permission reference: "core:window:default", "core:window:allow-x", or a bare
// identifier of the application's own manifest.
std::expected<void, std::string> resolve_reference(const std::string& reference, const std::string& context_manifest,
                                                   const ManifestMap& manifests, Resolved& out, int depth) {
  // The top call passes 0 and each nested set adds one, so depth 8 still resolves and 9 is
  // refused. This also ends the recursion of a set that contains itself.
  if (depth > 8) return std::unexpected("permission set nesting too deep at \"" + reference + "\"");
  std::string manifest_key, id;
  // The split is at the last colon because manifest keys contain colons too: "core:window:allow-x"
  // gives "core:window" and "allow-x".
  if (auto colon = reference.rfind(':'); colon != std::string::npos) {
    manifest_key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  } else {
    manifest_key = context_manifest;
    id = reference;
  }
  auto m = manifests.find(manifest_key);
  if (m == manifests.end()) return std::unexpected("unknown permission \"" + reference + "\"");
  const PermissionManifest& manifest = m->second;

  const PermissionSet* set = nullptr;
  // Sets are looked up before single permissions, so an identifier present as both means the set.
  // "default" without a default set falls through to the ordinary lookups.
  if (id == "default" && manifest.default_set) set = &*manifest.default_set;
  else if (auto s = manifest.permission_sets.find(id); s != manifest.permission_sets.end()) set = &s->second;
  if (set) {
    // Members resolve against the manifest that holds the set, not the one the reference came
    // from, so a bare member name stays within its own manifest. The first failure stops the walk
    // with earlier keys already in out; the caller then drops them.
    for (const auto& member : set->permissions)
      if (auto r = resolve_reference(member, manifest_key, manifests, out, depth + 1); !r) return r;
    return {};
  }
  auto p = manifest.permissions.find(id);
  if (p == manifest.permissions.end()) return std::unexpected("unknown permission \"" + reference + "\"");
  // One permission may both allow and deny commands, and a key can end up in both sets; nothing
  // here settles which side wins.
  for (const auto& c : p->second.commands_allow) out.allow.insert(command_key(manifest_key, c));
  for (const auto& c : p->second.commands_deny) out.deny.insert(command_key(manifest_key, c));
  return {};
}

// One bad pattern fails the whole list, so a capability is never resolved with some of its globs
// missing.
std::expected<std::vector<Glob>, std::string> compile_globs(const std::vector<std::string>& sources) {
  std::vector<Glob> out;
  for (const auto& s : sources) {
    auto g = Glob::compile(s);
    if (!g) return std::unexpected(g.error());
    out.push_back(std::move(*g));
  }
  return out;
}

// Each grant owns its own compiled globs and its own parsed pattern.
std::expected<std::vector<ResolvedCommand>, std::string> grants_for(const Capability& cap) {
  std::vector<ResolvedCommand> grants;
  // Adds one grant for one execution context. The globs are compiled anew on each call because
  // they are moved into the grant.
  auto make = [&](webshell::acl::ExecutionContext ctx) -> std::expected<void, std::string> {
    auto windows = compile_globs(cap.windows);
    if (!windows) return std::unexpected(windows.error());
    auto webviews = compile_globs(cap.webviews);
    if (!webviews) return std::unexpected(webviews.error());
    grants.push_back(ResolvedCommand{std::nullopt, std::move(*windows), std::move(*webviews), std::move(ctx)});
    return {};
  };
  // One grant for local pages if the capability has them, then one per remote source: the main
  // capability, with three remotes, yields four.
  if (cap.local)
    if (auto r = make(webshell::acl::Local{}); !r) return std::unexpected(r.error());
  for (const auto& source : cap.remote) {
    auto pattern = UrlPattern::compile(source);
    if (!pattern) return std::unexpected(pattern.error());
    auto shared = std::make_shared<const UrlPattern>(std::move(*pattern));
    if (auto r = make(webshell::acl::Remote{source, std::move(shared)}); !r) return std::unexpected(r.error());
  }
  return grants;
}

}  // namespace

std::expected<Capability, std::string> main_capability() {
  // The panel's origin keeps a non-default port if the build sets one, so that the pattern
  // names exactly the server the program loads.
  auto panel = webshell::url::parse(settings::kPanelOrigin);
  if (!panel || panel->scheme != "https" || panel->host.empty())
    return std::unexpected("the panel origin \"" + std::string(settings::kPanelOrigin) + "\" is not an https origin");
  // The bare domain is wrapped in a URL so that the parser checks it. A port is refused, since the
  // wildcard pattern below is made from the host alone.
  auto base = webshell::url::parse("https://" + std::string(settings::kBaseDomain) + "/");
  if (!base || base->host.empty() || base->port)
    return std::unexpected("the base domain \"" + std::string(settings::kBaseDomain) + "\" is not a host name");

  Capability cap;
  cap.identifier = "main-capability";
  cap.windows = {"main", "kavet-battle-*", "private-*"};
  cap.local = true;
  // The panel's exact origin, the sibling host, and subdomains of the base domain. Widening this
  // list gives more remote pages every command named by the permissions below.
  cap.remote = {panel->origin(), "https://" + std::string(settings::kSiblingHost), "https://*." + base->host};
  for (const auto& command : app_commands()) cap.permissions.push_back(allow_permission(command));
  cap.permissions.push_back("core:default");
  return cap;
}

// Works in two stages: all references are first flattened into command keys, then each key gets
// the grants of the capability. Any error discards the whole table, so a partial one is never
// returned.
std::expected<CommandTable, std::string> resolve_capability(const Capability& capability,
                                                            const ManifestMap& manifests) {
  Resolved resolved;
  for (const auto& reference : capability.permissions)
    if (auto r = resolve_reference(reference, std::string(kAppManifestKey), manifests, resolved, 0); !r)
      return std::unexpected(r.error());

  CommandTable table;
  table.has_app_manifest = manifests.count(std::string(kAppManifestKey)) != 0;
  for (const auto& key : resolved.allow) {
    // Grants are built inside the loop because each table entry takes ownership of its vector.
    auto grants = grants_for(capability);
    if (!grants) return std::unexpected(grants.error());
    table.allowed.emplace(key, std::move(*grants));
  }
  // Denied keys carry the same windows, webviews and contexts as allowed ones, so a denial has the
  // reach of this capability.
  for (const auto& key : resolved.deny) {
    auto grants = grants_for(capability);
    if (!grants) return std::unexpected(grants.error());
    table.denied.emplace(key, std::move(*grants));
  }
  return table;
}

std::expected<Authority, std::string> build_authority() {
  Authority authority;
  authority.manifests = build_manifests();
  auto capability = main_capability();
  // Errors pass up unchanged and end in the context slot's error, where they are fatal.
  if (!capability) return std::unexpected(capability.error());
  auto table = resolve_capability(*capability, authority.manifests);
  if (!table) return std::unexpected(table.error());
  authority.table = std::move(*table);
  return authority;
}

}  // namespace kavet::context
