// Absolute URL parsing as a browser does it: the WHATWG URL Standard's basic URL parser (no base
// URL) with UTS #46 hosts, and its serialisation. Whatever a browser accepts parses here to the
// same components; whatever it refuses is refused here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace webshell::url {

struct Url {
  std::string scheme;    // lower case, no ':'
  std::string username;  // percent-encoded as serialised
  std::string password;
  bool has_host = false;  // false for a null host ("mailto:x"); true with "" for "file:///x"
  std::string host;      // serialised: ASCII lower case domain, IPv4 dotted, IPv6 in brackets;
                         // percent-encoded as written for non-special schemes
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;      // serialised: "/"-joined segments without dot segments ("/" at least for
                         // special schemes), or the opaque path of "mailto:", "data:", ...
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // The whole serialised address, as a browser would write it back.
  std::string href() const;
  // scheme://host[:port] for http(s)/ws(s)/ftp; "null" otherwise.
  std::string origin() const;
};

// Parses an absolute URL as a browser does (surrounding C0 controls and spaces dropped, tabs and
// newlines removed, "\\" read as "/" in special schemes, ...). Relative references, input that is
// not UTF-8 and everything a browser refuses give nullopt.
std::optional<Url> parse(std::string_view input);

// The default port of a special scheme (http/ws 80, https/wss 443, ftp 21), else -1.
int default_port(std::string_view scheme);

// Whether the scheme is one of WHATWG's special schemes (http, https, ws, wss, ftp, file).
bool is_special_scheme(std::string_view scheme);

}  // namespace webshell::url
