// Client checks that read the same on every transport: the test of each system hands in its
// own fixture server (route, route_json, requests, origin) and a way to make a client for it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "net/client.hpp"

namespace kavet::signin::client_cases {

inline const std::string kTicket16 = "tk_0123456789abc";  // 16 bytes

// A mint with a token that has blanks at both ends, and the one request it must send.
template <typename Server, typename MakeClient>
void expect_exact_mint_request(Server& server, MakeClient make_client) {
  server.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}, {"extra", 1}});
  auto c = make_client();
  EXPECT_FALSE(c.is_fallback());
  auto ticket = mint_ticket(c, "  tok en\t ");
  ASSERT_TRUE(ticket) << net_error_name(ticket.error());
  EXPECT_EQ(*ticket, kTicket16);

  const nlohmann::json reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const nlohmann::json& r = reqs[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/api/sso/ticket");
  EXPECT_EQ(r["body"], R"({"panel":"tuvo-desktop"})");
  // Node's parser trims the value's trailing blanks; only the wire shows them.
  EXPECT_EQ(r["headers"]["authorization"], "Bearer   tok en");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  EXPECT_EQ(r["headers"]["user-agent"], "KavetDesktop-Signin/0.1.0");
}

// A ticket reply and what minting makes of it: the 16-byte ticket, or the error.
struct TicketReply {
  const char* name;
  int status;
  std::string body;
  std::optional<NetError> error;
};

template <typename Server, typename MakeClient>
void expect_ticket_replies(Server& server, MakeClient make_client, std::span<const TicketReply> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/api/sso/ticket", c.status, c.body);
    auto cl = make_client();
    auto ticket = mint_ticket(cl, "token");
    if (c.error) {
      ASSERT_FALSE(ticket);
      EXPECT_EQ(ticket.error(), *c.error);
    } else {
      ASSERT_TRUE(ticket) << net_error_name(ticket.error());
      EXPECT_EQ(*ticket, kTicket16);
    }
  }
}

// A 302 is the final status: the address it names is never asked.
template <typename Server, typename MakeClient>
void expect_redirect_not_followed(Server& server, MakeClient make_client) {
  server.route("/api/sso/ticket", 302, "", {{"Location", server.origin() + "/elsewhere"}});
  server.route_json("/elsewhere", 200, {{"ticket", kTicket16}});
  auto c = make_client();
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  const nlohmann::json reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/sso/ticket");
}

}  // namespace kavet::signin::client_cases
