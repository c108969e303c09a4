// The context's authority: the permission manifests of the application and of the framework's
// core services, and the capability resolved into the command table the framework checks every
// call against.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/acl.hpp"

namespace kavet::context {

struct Permission {
  std::string identifier;
  std::optional<std::string> description;  // none kept
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  // No scope values and no platform restriction: every permission here is valid everywhere.
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, or references to other manifests' sets
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission> permissions;
  std::map<std::string, PermissionSet> permission_sets;
  std::optional<std::string> scope_schema;
};

using ManifestMap = std::map<std::string, PermissionManifest>;

inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" / "deny-" followed by the command with "_" written as "-".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

// The application's own commands, in manifest order.
const std::vector<std::string>& app_commands();

// A core service's commands, and the ones it grants by default (in default-set order).
struct ServiceCommands {
  std::string service;
  std::vector<std::string> commands;  // every command, defaults included
  std::vector<std::string> defaults;
};
const std::vector<ServiceCommands>& core_services();

// All manifests: "__app-acl__", "core" and one "core:<service>" per core service.
ManifestMap build_manifests();

// A capability as written: where it applies and which permissions it grants.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;   // label globs
  std::vector<std::string> webviews;  // label globs
  bool local = false;                 // pages on the framework's own asset origin
  std::vector<std::string> remote;    // URL patterns
  std::vector<std::string> permissions;
};

// The program's single capability, with the hosts of this build's settings.
std::expected<Capability, std::string> main_capability();

// Resolves the capability's permissions through the manifests into a command table. Unknown
// permission names and globs or patterns that do not compile are errors.
std::expected<webshell::acl::CommandTable, std::string> resolve_capability(const Capability& capability,
                                                                           const ManifestMap& manifests);

struct Authority {
  ManifestMap manifests;
  webshell::acl::CommandTable table;
};

// Manifests, then the resolved table. An error stops the context build (exit code 101).
std::expected<Authority, std::string> build_authority();

}  // namespace kavet::context
