#include <cctype>
#include <gtest/gtest.h>

#include "main/panel_address.hpp"
#include "main/setup.hpp"
#include "main/start.hpp"
#include "webshell/url.hpp"

namespace {

std::string panel_host() { return webshell::url::parse(kavet::builtin_panel_address())->host; }

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Every address the start rule accepts opens as the web address a browser reads from it.
TEST(StartAddress, AcceptedAddressOpensAsTheBrowserReadsIt) {
  const std::string host = panel_host();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://" + host + "/app/x", "https://" + host + "/app/x"},
      {"HTTPS://" + upper(host) + "/App", "https://" + host + "/App"},
      {" https://" + host + "/a?ids[]=1 ", "https://" + host + "/a?ids[]=1"},
      {"https://" + host + "/a b", "https://" + host + "/a%20b"},
  };
  for (const auto& [given, opened] : cases) {
    SCOPED_TRACE(given);
    ASSERT_NE(kavet::choose_start_address({"kavet-desktop", given}), kavet::builtin_panel_address());
    EXPECT_EQ(kavet::main_window_address(given).value_or("error"), opened);
  }
  // Not a web address: the embedded page; an "http" text that is no address: a start-up error.
  EXPECT_EQ(kavet::main_window_address("kv-app://localhost/").value_or(""), "kv-app://localhost/index.html");
  EXPECT_EQ(kavet::main_window_address("").value_or(""), "kv-app://localhost/index.html");
  EXPECT_EQ(kavet::main_window_address("https://").error(), "invalid start address");
}

}  // namespace
