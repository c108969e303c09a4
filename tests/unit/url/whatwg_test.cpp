// The URL Standard's own test data (whatwg_cases.json): every case must parse to the expected
// components, or be refused when the data says a browser refuses it.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "webshell/url.hpp"

namespace {

using webshell::url::Url;

// The components in the form the URL API shows them.
std::string search_of(const Url& u) { return u.query && !u.query->empty() ? "?" + *u.query : ""; }
std::string hash_of(const Url& u) { return u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""; }
std::string port_of(const Url& u) { return u.port ? std::to_string(*u.port) : ""; }

nlohmann::json load_cases() {
  std::ifstream in(WHATWG_CASES_FILE);
  EXPECT_TRUE(in) << WHATWG_CASES_FILE;
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str())["cases"];
}

TEST(WhatwgUrlData, EveryCaseAsTheStandardSays) {
  auto cases = load_cases();
  ASSERT_GT(cases.size(), 300u);
  for (const auto& c : cases) {
    const std::string input = c[0];
    auto u = webshell::url::parse(input);
    if (c[1].is_null()) {
      EXPECT_FALSE(u) << "accepted, but a browser refuses: " << nlohmann::json(input).dump() << " -> "
                      << (u ? u->href() : "");
      continue;
    }
    if (!u) {
      ADD_FAILURE() << "refused: " << nlohmann::json(input).dump();
      continue;
    }
    const std::string where = nlohmann::json(input).dump();
    EXPECT_EQ(u->href(), c[1].get<std::string>()) << where;
    EXPECT_EQ(u->scheme + ":", c[2].get<std::string>()) << where;
    EXPECT_EQ(u->username, c[3].get<std::string>()) << where;
    EXPECT_EQ(u->password, c[4].get<std::string>()) << where;
    EXPECT_EQ(u->host, c[5].get<std::string>()) << where;
    EXPECT_EQ(port_of(*u), c[6].get<std::string>()) << where;
    EXPECT_EQ(u->path, c[7].get<std::string>()) << where;
    EXPECT_EQ(search_of(*u), c[8].get<std::string>()) << where;
    EXPECT_EQ(hash_of(*u), c[9].get<std::string>()) << where;
    // What we write back reads back to itself, with the same host.
    auto again = webshell::url::parse(u->href());
    if (!again) {
      ADD_FAILURE() << "does not read back: " << u->href();
      continue;
    }
    EXPECT_EQ(again->href(), u->href()) << where;
    EXPECT_EQ(again->host, u->host) << where;
  }
}

}  // namespace
