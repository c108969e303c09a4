// The embedded assets served from kv-app://localhost/.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webshell {

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The decompressed bytes of the asset at `path` ("/index.html"), or nullopt.
  virtual std::optional<std::string> fetch(std::string_view path) const = 0;
  virtual std::vector<std::string> paths() const = 0;
};

// Guesses a MIME type from a path's ending.
std::string mime_type_for(std::string_view path);

}  // namespace webshell
