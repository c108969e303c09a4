/*
 * Assembles the context in one pass and leaves either a complete value or an error text in the
 * caller's slot. The configuration and a boxed copy of the asset table are made first, then the
 * version text goes through the strict parser, then the authority is built. The slot's context is
 * filled only after both fallible steps have succeeded, so a half-built one is never visible. The
 * parser works by cutting optional parts off the end of the text and checking each piece with the
 * small helpers above it.
 */
#include "context/app_context.hpp"

#include <charconv>
#include <utility>

namespace kavet::context {
namespace {

// Static, so the context and every window borrow it for the life of the process.
alignas(4) constexpr std::uint8_t kWindowIcon[] = {
#include "context/icons/window_icon_16.inc"
};
// 16 * 16 * 4 is 1,024, the fixed extent of the span that default_window_icon_rgba() returns; an
// icon of another size stops the build here.
static_assert(sizeof(kWindowIcon) == 16 * 16 * 4, "the window icon is 16 x 16 RGBA");

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// False for empty text, which is how parse_number refuses the missing middle number of "1..2".
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
  if (!all_digits(s)) return std::unexpected(std::string(what) + " is not a number");
  // A lone "0" passes; "01" does not.
  if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string(what) + " has a leading zero");
  std::uint64_t value = 0;
  // Only digits get this far, so what can still fail is the range: 18446744073709551616 is one
  // past the 64-bit limit and is refused.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::unexpected(std::string(what) + " is too large");
  return value;
}

// Checks a dot-separated identifier list; `numeric_rule` rejects numeric identifiers with a
// leading zero (pre-release only).
std::optional<std::string> check_identifiers(std::string_view s, bool numeric_rule,
                                             std::string_view what) {
  // The result is the error text, and nullopt means the list is valid. A trailing dot, as in
  // "rc.", leaves start at the end of the text, where substr gives an empty identifier that is
  // refused.
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view ident = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (ident.empty()) return std::string(what) + " has an empty identifier";
    for (char c : ident)
      if (!is_alnum_or_hyphen(c)) return std::string(what) + " has an invalid character";
    // With the rule on, "rc.01" is refused, while "rc.0" and "rc.01a" pass.
    if (numeric_rule && all_digits(ident) && ident.size() > 1 && ident[0] == '0')
      return std::string(what) + " has a leading zero";
    if (dot == std::string_view::npos) return std::nullopt;
    start = dot + 1;
  }
}

std::string to_string(const SemVer& v) {
  std::string out = std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
                    std::to_string(v.patch);
  if (v.pre) out += "-" + *v.pre;
  if (v.build) out += "+" + *v.build;
  return out;
}

AppConfig make_config() {
  AppConfig c;
  c.product_name = std::string("Kavet-quenth");
  c.version = std::string("1.0.0");
  // Fixed for every build: the webview profile folder and the boot-language vendor follow it.
  c.identifier = "io.kavet.desktop.quenth";
  c.frontend_dist = std::filesystem::path("../dist-stub");
  c.bundle_icons = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"};
  return c;
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto fail = [&](std::string reason) {
    return std::unexpected("invalid semantic version \"" + std::string(text) + "\": " + reason);
  };
  SemVer v;
  std::string_view core = text;
  // The build part must come off before the hyphen search, since it may hold hyphens itself: in
  // "1.0.0+a-b" the hyphen would otherwise start a pre-release.
  if (auto plus = core.find('+'); plus != std::string_view::npos) {
    std::string_view build = core.substr(plus + 1);
    if (auto err = check_identifiers(build, false, "build metadata")) return fail(*err);
    v.build = std::string(build);
    core = core.substr(0, plus);
  }
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    std::string_view pre = core.substr(dash + 1);
    if (auto err = check_identifiers(pre, true, "pre-release")) return fail(*err);
    v.pre = std::string(pre);
    core = core.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* names[] = {"major version", "minor version", "patch version"};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t dot = core.find('.', start);
    if ((i < 2) != (dot != std::string_view::npos))
      return fail("expected major.minor.patch");
    std::string_view piece = core.substr(start, dot == std::string_view::npos ? core.npos : dot - start);
    auto n = parse_number(piece, names[i]);
    if (!n) return fail(n.error());
    *parts[i] = *n;
    start = dot + 1;
  }
  return v;
}

std::span<const std::uint8_t, 1024> default_window_icon_rgba() {
  return std::span<const std::uint8_t, 1024>(kWindowIcon);
}

webshell::PackageInfo AppContext::framework_package() const {
  webshell::PackageInfo info;
  info.name = package.name;
  info.version = to_string(package.version);
  info.identifier = config.identifier;
  return info;
}

void generate_context(ContextSlot& out, const AssetTable& assets) {
  // Both halves are cleared so that a slot used again cannot show an earlier result beside the new
  // one.
  out.ctx.reset();
  out.error.reset();

  AppConfig config = make_config();
  auto boxed_assets = std::make_unique<AssetTable>(assets);

  PackageInfo package;
  package.name = std::string("Kavet-quenth");
  {
    // A spare copy of the version text, parsed and then let go.
    std::string version_text = "1.0.0";
    auto version = parse_semver(version_text);
    if (!version) {
      out.error = version.error();
      return;
    }
    package.version = std::move(*version);
  }
  package.authors = "Kavet";
  package.description = "Kavet desktop standalone \u2014 quenth";
  package.crate_name = "kavet_quenth";

  auto authority = build_authority();
  if (!authority) {
    out.error = authority.error();
    return;
  }

  // The locals are moved from here on; later changes must go through ctx.
  AppContext& ctx = out.ctx.emplace(AppContext{
      .config = std::move(config),
      .package = std::move(package),
      .default_window_icon = Icon{default_window_icon_rgba(), 16, 16},
      .authority = std::move(*authority),
      .global_api_scripts = {},
      .assets = std::move(boxed_assets),
  });
  ctx.global_api_scripts.emplace_back(kPageApiScript);
}

}  // namespace kavet::context
