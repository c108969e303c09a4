/*
 * Compiles label globs and URL patterns into wildcard matchers and decides with them whether a
 * page's call may run. Compiling refuses syntax it does not implement, so such text becomes an
 * error instead of a literal. A call passes from the policy closure to check_access and on to
 * matching_grants, which looks at denials first, then at each grant's origin and labels. Whatever
 * finds no match, including an address that does not parse, ends in refusal. Patterns and
 * addresses are compared in the same canonical form, which is why compiling rewrites hosts and
 * ports.
 */
#include "webshell/acl.hpp"

#include <cctype>
#include <cstring>

namespace webshell::acl {
namespace {

// Changes ASCII letters only, whatever the locale; bytes of UTF-8 sequences pass through
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Characters the URL pattern syntax gives a meaning that this compiler does not implement:
// groups, regular expressions, modifiers, escapes and named parts.
bool pattern_syntax_char(char c) { return std::strchr("(){}\\+:", c) != nullptr; }

// Lets "*" through, since it is the one operator supported. A ":" is refused in any component
// checked here, so a path such as "/a:b" does not compile.
std::expected<void, std::string> check_component(std::string_view name, std::string_view text,
                                                 bool allow_non_ascii) {
  // Read as unsigned, because with a signed char the bytes from 0x80 up would be negative and
  // count as control characters.
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F || (c >= 0x80 && !allow_non_ascii))
      return std::unexpected("URL pattern " + std::string(name) + " holds a character outside the pattern syntax");
    if (pattern_syntax_char(static_cast<char>(c)))
      return std::unexpected("URL pattern " + std::string(name) + ": unsupported pattern syntax '" +
                             std::string(1, static_cast<char>(c)) + "'");
  }
  return {};
}

}  // namespace

// Splits at each star and keeps empty runs: "a*b" gives {"a", "b"}, "*" gives {"", ""}, and ""
// gives {""}, which matches only empty text.
Wildcard::Wildcard(std::string_view text) {
  // The default member value already holds one empty run; left in place it would add a wildcard at
  // the front.
  parts_.clear();
  std::size_t start = 0;
  for (;;) {
    auto star = text.find('*', start);
    parts_.emplace_back(text.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start));
    if (star == std::string_view::npos) break;
    start = star + 1;
  }
}

bool Wildcard::matches(std::string_view text) const {
  if (parts_.size() == 1) return text == parts_[0];
  const std::string& head = parts_.front();
  const std::string& tail = parts_.back();
  // Keeps head and tail from sharing characters: "ab*ba" must not match "aba", which is 3 bytes
  // long where 4 are needed.
  if (text.size() < head.size() + tail.size()) return false;
  if (text.substr(0, head.size()) != head) return false;
  if (text.substr(text.size() - tail.size()) != tail) return false;
  // With "*" as the only operator, taking each middle run at its leftmost place is optimal.
  std::string_view middle = text.substr(head.size(), text.size() - head.size() - tail.size());
  // For "a*b*c" and "axbyc" the middle is "xby"; "b" is found at 1 and "y" remains for the last
  // star. An empty run is found at 0, so "**" acts like "*".
  for (std::size_t i = 1; i + 1 < parts_.size(); ++i) {
    auto at = middle.find(parts_[i]);
    if (at == std::string_view::npos) return false;
    middle = middle.substr(at + parts_[i].size());
  }
  return true;
}

std::expected<Glob, std::string> Glob::compile(std::string_view source) {
  // An empty glob would match nothing but an empty label.
  if (source.empty()) return std::unexpected(std::string("empty label glob"));
  for (char c : source)
    if (std::strchr("?[]{}\\", c) != nullptr)
      return std::unexpected("label glob \"" + std::string(source) + "\": unsupported glob syntax '" +
                             std::string(1, c) + "'");
  Glob g;
  g.source_ = std::string(source);
  g.matcher_ = Wildcard(source);
  return g;
}

std::expected<UrlPattern, std::string> UrlPattern::compile(std::string_view source) {
  auto fail = [&](std::string why) -> std::unexpected<std::string> {
    return std::unexpected("URL pattern \"" + std::string(source) + "\": " + why);
  };
  auto colon = source.find(':');
  if (colon == std::string_view::npos || colon == 0) return fail("no protocol");
  std::string_view protocol = source.substr(0, colon);
  for (char c : protocol)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '*'))
      return fail("unsupported protocol syntax");
  std::string_view rest = source.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return fail("only patterns with an authority are supported");
  rest.remove_prefix(2);

  auto auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);

  std::optional<std::string_view> username, password, port;
  std::string_view hostport = authority;
  // The last "@" ends the user info, so an earlier one stays part of the username or password.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    if (auto c = userinfo.find(':'); c != std::string_view::npos) {
      username = userinfo.substr(0, c);
      password = userinfo.substr(c + 1);
    } else {
      username = userinfo;
    }
  }
  // Must come before the port is split off, because an IPv6 literal has colons of its own.
  if (!hostport.empty() && hostport.front() == '[') return fail("IPv6 host patterns are not supported");
  std::string_view hostname = hostport;
  if (auto c = hostport.rfind(':'); c != std::string_view::npos) {
    hostname = hostport.substr(0, c);
    port = hostport.substr(c + 1);
  }

  std::optional<std::string_view> pathname, search, hash;
  {
    std::string_view t = tail;
    // The hash is cut off before the search part is looked for, so a "?" behind "#" stays in the
    // hash: "/a?b#c?d" gives "/a", "b" and "c?d".
    auto hash_at = t.find('#');
    if (hash_at != std::string_view::npos) {
      hash = t.substr(hash_at + 1);
      t = t.substr(0, hash_at);
    }
    auto q = t.find('?');
    if (q != std::string_view::npos) {
      search = t.substr(q + 1);
      t = t.substr(0, q);
    }
    pathname = t;
  }
  // "*?" is an optional wildcard in the full syntax; refuse it rather than read "?" as the start
  // of the search part.
  for (std::size_t i = 1; i < source.size(); ++i)
    if (source[i] == '?' && source[i - 1] == '*') return fail("unsupported modifier '?'");

  UrlPattern p;
  p.source_ = std::string(source);
  Components& t = p.text_;
  t.protocol = lower(protocol);
  // A protocol of "*" can match special schemes, so its host gets their canonical form too.
  const bool special = t.protocol == "*" || url::is_special_scheme(t.protocol);

  for (auto [name, part] : {std::pair<const char*, std::optional<std::string_view>>{"username", username},
                            {"password", password}, {"port", port}, {"pathname", pathname},
                            {"search", search}, {"hash", hash}}) {
    if (part) {
      if (auto ok = check_component(name, *part, false); !ok) return std::unexpected(ok.error());
    }
  }
  t.username = username ? std::string(*username) : "*";
  t.password = password ? std::string(*password) : "*";

  if (hostname.empty()) return fail("empty hostname");
  const bool host_wild = hostname.find('*') != std::string_view::npos;
  // A wildcard host is only lowercased, not converted, so an international name has to be written
  // in its "xn--" form. "*.example.com" needs the dot and does not match "example.com".
  if (host_wild) {
    for (char c : hostname)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '*'))
        return fail("unsupported character in hostname pattern");
    t.hostname = special ? lower(hostname) : std::string(hostname);
  } else {
    // Runs before the parse below, where a backslash would be read as "/" and end the host early.
    if (auto ok = check_component("hostname", hostname, true); !ok) return std::unexpected(ok.error());
    if (special) {
      // The same canonical form that addresses are matched in.
      auto u = url::parse("https://" + std::string(hostname) + "/");
      if (!u || u->host.empty()) return fail("invalid hostname");
      t.hostname = u->host;
    } else {
      t.hostname = std::string(hostname);
    }
  }

  // Parsed addresses carry no port when it is the scheme's default, so the empty pattern matches
  // exactly those.
  if (!port || port->empty()) {
    t.port = "";  // the scheme's default port only
  } else if (*port == "*") {
    t.port = "*";
  } else {
    long v = 0;
    for (char c : *port) {
      if (c < '0' || c > '9') return fail("unsupported port pattern");
      v = v * 10 + (c - '0');
      // Tested after every digit, so a long run of digits cannot overflow v.
      if (v > 65535) return fail("port out of range");
    }
    t.port = v == url::default_port(t.protocol) ? "" : std::to_string(v);
  }

  t.pathname = (!pathname || pathname->empty() || *pathname == "/") ? "*" : std::string(*pathname);
  t.search = (!search || search->empty()) ? "*" : std::string(*search);
  t.hash = (!hash || hash->empty()) ? "*" : std::string(*hash);

  p.protocol_ = Wildcard(t.protocol);
  p.username_ = Wildcard(t.username);
  p.password_ = Wildcard(t.password);
  p.hostname_ = Wildcard(t.hostname);
  p.port_ = Wildcard(t.port);
  p.pathname_ = Wildcard(t.pathname);
  p.search_ = Wildcard(t.search);
  p.hash_ = Wildcard(t.hash);
  return p;
}

// All components must match. An absent port, query or fragment is compared as empty text, so an
// absent query and an empty one are treated alike.
bool UrlPattern::matches(const url::Url& u) const {
  return protocol_.matches(u.scheme) && username_.matches(u.username) && password_.matches(u.password) &&
         hostname_.matches(u.host) && port_.matches(u.port ? std::to_string(*u.port) : std::string()) &&
         pathname_.matches(u.path) && search_.matches(u.query.value_or("")) &&
         hash_.matches(u.fragment.value_or(""));
}

bool UrlPattern::matches(std::string_view address) const {
  auto u = url::parse(address);
  return u && matches(*u);
}

std::string refusal_text(std::string_view key) { return "Command " + std::string(key) + " not allowed by ACL"; }

// The pointers lead into the table, which must outlive the result and stay unchanged meanwhile. A
// returned list is never empty.
std::optional<std::vector<const ResolvedCommand*>> matching_grants(const CommandTable& table,
                                                                   const CallSource& source) {
  // A denied key is refused outright, whatever the origin, the label or the grants in the allowed
  // map.
  if (table.denied.count(source.command) != 0) return std::nullopt;
  auto it = table.allowed.find(source.command);
  if (it == table.allowed.end()) return std::nullopt;

  // Parsed once per call; a remote address that does not parse matches no remote grant.
  std::optional<url::Url> remote;
  if (!source.local) remote = url::parse(source.origin_url);

  std::vector<const ResolvedCommand*> out;
  for (const auto& grant : it->second) {
    bool origin_ok = std::visit(
        [&](const auto& ctx) {
          using T = std::decay_t<decltype(ctx)>;
          // Local grants serve only local pages and remote grants only remote ones. The choice is
          // made at compile time because Local has no pattern member.
          if constexpr (std::is_same_v<T, Local>) return source.local;
          else return !source.local && remote.has_value() && ctx.pattern && ctx.pattern->matches(*remote);
        },
        grant.context);
    if (!origin_ok) continue;
    // One matching glob from either list is enough; a grant with both lists empty admits nobody.
    bool label_ok = false;
    for (const auto& g : grant.webviews) label_ok = label_ok || g.matches(source.webview_label);
    for (const auto& g : grant.windows) label_ok = label_ok || g.matches(source.window_label);
    if (label_ok) out.push_back(&grant);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Status check_access(const CommandTable& table, const CallSource& source) {
  if (!matching_grants(table, source)) return std::unexpected(refusal_text(source.command));
  return {};
}

// Looks at remote grants only, and ignores labels and the denied map: one matching grant of any
// command makes the page admitted, though its calls are still decided one by one.
bool admits_page(const CommandTable& table, std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return false;
  for (const auto& [_, grants] : table.allowed)
    for (const auto& grant : grants)
      if (const auto* remote = std::get_if<Remote>(&grant.context); remote && remote->pattern->matches(*parsed))
        return true;
  return false;
}

// The closure shares ownership of the table, which therefore lives as long as any copy of the
// policy. With a null table every call is refused.
AccessPolicy make_policy(std::shared_ptr<const CommandTable> table) {
  return [table = std::move(table)](const CallSource& source) -> Status {
    if (!table) return std::unexpected(refusal_text(source.command));
    return check_access(*table, source);
  };
}

}  // namespace webshell::acl
