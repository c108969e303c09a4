// kavet-e2e-url-read: reads a JSON array of address texts on stdin and writes, for each, how the
// program's URL reader reads it: {"href", "host"}, or null when it refuses it. The end-to-end
// suite compares this with what the webview itself makes of the same texts.
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "webshell/url.hpp"

int main() {
  const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  auto inputs = nlohmann::json::parse(text, nullptr, false);
  if (!inputs.is_array()) {
    std::cerr << "expected a JSON array of strings on stdin\n";
    return 2;
  }
  auto out = nlohmann::json::array();
  for (const auto& input : inputs) {
    auto u = input.is_string() ? webshell::url::parse(input.get<std::string>()) : std::nullopt;
    if (u) out.push_back({{"href", u->href()}, {"host", u->host}});
    else out.push_back(nullptr);
  }
  std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  return 0;
}
