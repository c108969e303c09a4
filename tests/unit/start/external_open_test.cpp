#include "main/external_open.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// xdg-open gets the address as its one argument, and only an address with a scheme: nothing a
// page links to can read as an option of it.
TEST(ExternalOpen, CommandLineOnlyForAddressesWithAScheme) {
  using Argv = std::vector<std::string>;
  const std::vector<std::pair<std::string, Argv>> cases = {
      {"https://evil.example/a b", {"xdg-open", "https://evil.example/a b"}},
      {"mailto:a@b.example", {"xdg-open", "mailto:a@b.example"}},
      {"tel:+982100000000", {"xdg-open", "tel:+982100000000"}},
      {"x-custom+v1.2:thing", {"xdg-open", "x-custom+v1.2:thing"}},
      {"--help", {}},
      {"-x:y", {}},
      {"1http://x", {}},
      {":nothing", {}},
      {"no scheme", {}},
      {"", {}},
  };
  for (const auto& [address, argv] : cases) EXPECT_EQ(kavet::external_open_command(address), argv) << address;
}
