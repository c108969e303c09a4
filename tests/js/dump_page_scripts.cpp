// Writes the embedded page scripts to standard output, byte for byte.
#include <cstdio>

#include "scripts/page_scripts.hpp"

int main() {
  const std::string_view text = kavet::page_scripts();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
