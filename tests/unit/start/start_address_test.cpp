/*
 * Feeds argument lists to the start address chooser and checks which ones it takes. An accepted
 * argument comes back unchanged, while a refused or absent one gives the built-in panel address.
 * The panel host in the rows is parsed out of that same built-in address, so the table follows it
 * when it changes. An accepted address must be https on exactly that host, though it may carry a
 * port or a user name.
 */
#include <gtest/gtest.h>

#include "main/panel_address.hpp"
#include "main/start.hpp"
#include "webshell/url.hpp"

namespace {

// The result is dereferenced unchecked, so the built-in address must be one that parses.
std::string panel_host() { return webshell::url::parse(kavet::builtin_panel_address())->host; }

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, so the char is made unsigned first.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Case {
  std::vector<std::string> args;
  bool accepted;  // the second element becomes the start address as given
};

TEST(StartAddress, AcceptsOnlyHttpsOnThePanelHost) {
  const std::string host = panel_host();
  const std::vector<Case> cases = {
      {{"kavet-desktop"}, false},
      {{"kavet-desktop", ""}, false},
      // Look-alikes of the one-shot switches are no address either.
      {{"kavet-desktop", "--KAVET-SIGNIN-STATE"}, false},
      {{"kavet-desktop", "--kavet-signout=yes"}, false},
      {{"kavet-desktop", "--kavet-sign"}, false},
      {{"kavet-desktop", "http://" + host + "/app/quenth"}, false},
      {{"kavet-desktop", "https://other.example/app/quenth"}, false},
      {{"kavet-desktop", "https://" + host + ".evil.example/"}, false},
      {{"kavet-desktop", "https://" + host + "@evil.example/"}, false},
      {{"kavet-desktop", "https://evil.example\\@" + host + "/"}, false},
      // Read as a browser reads them: another host, or the panel's host.
      {{"kavet-desktop", "https:\\\\evil.example\\" + host}, false},
      {{"kavet-desktop", "https:evil.example/" + host}, false},
      {{"kavet-desktop", "https://" + host + "\\@evil.example/"}, true},
      {{"kavet-desktop", " https://" + host + "/app/quenth?ids[]=1&p=50%&tags=a|b"}, true},
      {{"kavet-desktop", "wss://" + host + "/"}, false},
      {{"kavet-desktop", "/app/quenth"}, false},
      {{"kavet-desktop", "https://" + host + "/app/other?x=1#f"}, true},
      {{"kavet-desktop", "https://" + host + ":8443/app/quenth"}, true},
      {{"kavet-desktop", "HTTPS://" + upper(host) + "/App/Quenth"}, true},
      {{"kavet-desktop", "https://user:pw@" + host}, true},
      {{"kavet-desktop", "https://" + host + "/a", "ignored"}, true},
      // Only the first argument after the program path counts.
      {{"kavet-desktop", "not an address", "https://" + host + "/app/x"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(none)");
    const std::string got = kavet::choose_start_address(c.args);
    // Accepted rows expect the text itself, so a leading space or capital letters must survive.
    // Only those rows read args[1], which the row holding just the program path does not have.
    EXPECT_EQ(got, c.accepted ? c.args[1] : kavet::builtin_panel_address());
  }
}

}  // namespace
