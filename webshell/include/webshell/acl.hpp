// Access control for the command channel: window label globs, URL patterns for remote pages,
// the resolved command table and the decision made for every call before any handler runs.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webshell/app.hpp"
#include "webshell/url.hpp"

namespace webshell::acl {

// A text matcher of literal runs separated by "*" (any run of characters, also an empty one).
// Matching is over the whole text, byte by byte, case-sensitive.
class Wildcard {
 public:
  Wildcard() = default;
  explicit Wildcard(std::string_view text);  // every "*" in text is a wildcard
  bool matches(std::string_view text) const;
  bool is_any() const { return parts_.size() == 2 && parts_[0].empty() && parts_[1].empty(); }

 private:
  std::vector<std::string> parts_{std::string()};  // literal runs; size() - 1 wildcards between them
};

// A window or webview label glob: literal characters and "*". "?", "[", "]", "{", "}" and "\"
// have meanings in other glob dialects, so they fail to compile rather than be read literally.
class Glob {
 public:
  static std::expected<Glob, std::string> compile(std::string_view source);
  const std::string& source() const { return source_; }
  bool matches(std::string_view label) const { return matcher_.matches(label); }

 private:
  std::string source_;
  Wildcard matcher_;
};

// The subset of URL patterns the capability uses: per component, literal text and "*".
// Written as an absolute URL ("https://*.example.com"). Components not written: username,
// password, search and hash match anything; the port matches only the scheme's default port;
// a pathname absent, empty or "/" matches any path; an empty search or hash matches anything.
// Anything else of the URL pattern syntax (named groups, regular expressions, modifiers,
// escapes, IPv6 literals) fails to compile.
class UrlPattern {
 public:
  static std::expected<UrlPattern, std::string> compile(std::string_view source);
  const std::string& source() const { return source_; }
  bool matches(const url::Url& u) const;
  // Parses the address first; an address that does not parse matches nothing.
  bool matches(std::string_view address) const;

  // The canonical component patterns, for inspection.
  struct Components {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
  };
  const Components& components() const { return text_; }

 private:
  std::string source_;
  Components text_;
  Wildcard protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

struct Local {};
struct Remote {
  std::string source;                         // the pattern as written in the capability
  std::shared_ptr<const UrlPattern> pattern;  // never null
};
using ExecutionContext = std::variant<Local, Remote>;

// One grant of one command key.
struct ResolvedCommand {
  std::optional<std::uint64_t> scope_id;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  ExecutionContext context = Local{};
};

// Allowed and denied values of a scope, as the capability wrote them.
struct ResolvedScope {
  std::vector<Json> allow;
  std::vector<Json> deny;
};

using CommandMap = std::map<std::string, std::vector<ResolvedCommand>>;

// Keys are command keys: an application command's plain name, or "plugin:<service>|<command>".
// std::map<std::string> orders them by bytes, shorter first on a common prefix.
struct CommandTable {
  CommandMap allowed;
  CommandMap denied;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
  bool has_app_manifest = false;
};

// The text a refused call is rejected with.
std::string refusal_text(std::string_view key);

// The grants that allow this call, in table order; nullopt when the call is refused (denied,
// unknown key, or no grant matching both the origin and a label).
std::optional<std::vector<const ResolvedCommand*>> matching_grants(const CommandTable& table,
                                                                   const CallSource& source);

// The decision itself: nothing when allowed, else the refusal text.
Status check_access(const CommandTable& table, const CallSource& source);

// True when a remote grant of the table admits pages at this address: the origins the
// application treats as its own (for the builder's own_pages).
bool admits_page(const CommandTable& table, std::string_view address);

// An access policy for the application builder over a shared, immutable table.
AccessPolicy make_policy(std::shared_ptr<const CommandTable> table);

}  // namespace webshell::acl
