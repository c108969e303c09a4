// WHATWG-style absolute URL parsing over Boost.URL, with UTS #46 host normalisation (ICU).
// Fails closed: any input whose host a browser might read differently is rejected.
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
  bool has_host = false;
  std::string host;      // serialised: ASCII lower case domain, IPv4 dotted, IPv6 in brackets
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string path;      // "/" for special schemes with an empty path; dot segments removed
  std::optional<std::string> query;     // without '?'
  std::optional<std::string> fragment;  // without '#'

  // The whole serialised address, as a browser would write it back.
  std::string href() const;
  // scheme://host[:port] for http(s)/ws(s)/ftp; "null" otherwise.
  std::string origin() const;
};

// Parses an absolute URL. Relative references, unparsable input and inputs a browser reads
// with another host (backslashes, tabs or newlines, ...) give nullopt.
std::optional<Url> parse(std::string_view input);

// The default port of a special scheme (http/ws 80, https/wss 443, ftp 21), else -1.
int default_port(std::string_view scheme);

// Whether the scheme is one of WHATWG's special schemes (http, https, ws, wss, ftp, file).
bool is_special_scheme(std::string_view scheme);

}  // namespace webshell::url
