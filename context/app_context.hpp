// The application context: everything the framework needs that is fixed at build time. Built
// once at start-up on the context thread, immutable afterwards.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/assets.hpp"
#include "context/authority.hpp"
#include "webshell/app.hpp"

namespace kavet::context {

struct AppConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> publisher;
  // The frontend folder, relative to the configuration's folder; no development server.
  std::filesystem::path frontend_dist;
  std::vector<std::string> bundle_icons;  // files of context/icons, in bundle order
  // Windows the framework should open on its own: none, the set-up step opens the main window.
  std::vector<webshell::WindowConfig> windows;
  bool page_api = true;            // the framework's page API script goes into every page
  bool freeze_prototype = false;   // no script that freezes Object.prototype
  std::optional<std::string> csp;  // content security policy, release builds
  std::optional<std::string> dev_csp;
  bool asset_protocol = false;     // no file-serving protocol, so its scope stays empty
  std::map<std::string, std::string> plugins;  // plugin configuration: none
};

// A semantic version: major.minor.patch, an optional "-" pre-release and "+" build part (kept
// as their texts, without the separators).
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::optional<std::string> pre;
  std::optional<std::string> build;
  bool operator==(const SemVer&) const = default;
};

// Strict semantic-version grammar: numbers without leading zeros that fit 64 bits, non-empty
// dot-separated identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading
// zeros. Anything else is an error text.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // the package identifier in snake case
};

// A borrowed RGBA image, rows top to bottom.
struct Icon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The 16 x 16 default window icon (1,024 bytes of static data), the first image of icon.ico.
std::span<const std::uint8_t, 1024> default_window_icon_rgba();

// Names the framework's own page API script (window.__KV_SHELL__); the framework injects the
// script itself, so only its name is recorded here.
inline constexpr std::string_view kPageApiScript = "webshell:page-api";

struct AppContext {
  AppConfig config;
  PackageInfo package;
  Icon default_window_icon;
  Authority authority;
  std::vector<std::string> global_api_scripts;
  std::unique_ptr<AssetTable> assets;

  // The identity the framework's app commands answer with.
  webshell::PackageInfo framework_package() const;
};

// Where the context thread leaves its result: the context, or the fatal error that stopped it.
struct ContextSlot {
  std::optional<AppContext> ctx;
  std::optional<std::string> error;
};

// Builds the whole context into `out`; `assets` is copied into a box the context owns. Every
// failure is fatal and lands in out.error (main then exits with code 101).
void generate_context(ContextSlot& out, const AssetTable& assets);

}  // namespace kavet::context
