/*
 * Picks a response's content type from the ending of its path alone, without looking at the bytes.
 */
#include "webshell/assets.hpp"

namespace webshell {

std::string mime_type_for(std::string_view path) {
  auto ends = [&](std::string_view e) {
    // The length test must come first: the unsigned subtraction would wrap for a path shorter than
    // the ending.
    return path.size() >= e.size() && path.substr(path.size() - e.size()) == e;
  };
  // Matching is case-sensitive, so "/A.PNG" gets the fallback type.
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js") || ends(".mjs")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".ico")) return "image/x-icon";
  if (ends(".wasm")) return "application/wasm";
  return "application/octet-stream";
}

}  // namespace webshell
