// The sign-in client over WinHTTP against the HTTPS fixture, whose CA the prefix trusts.
#include <gtest/gtest.h>

#include <chrono>

#include "client_cases.hpp"
#include "net/client.hpp"
#include "net/http.hpp"
#include "support_win.hpp"

namespace kavet::signin {
namespace {

using nlohmann::json;

using client_cases::kTicket16;

// Puts the sign-in client through good, odd, cut and missing replies from a fixture server and
// checks which result or error each one becomes. The tests prepare a route on the fixture's
// server_, make the call and then look at the outcome or at the requests the server recorded.
// raw_post goes below the client to the transport itself, where the head, a partial body and the
// time taken can be seen separately. The timing bounds rest on a steady clock, so a change of the
// system time cannot upset them.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One POST through the transport as the client configures it, keeping whatever body came.
struct RawOutcome {
  std::expected<HttpResult, TransportError> result;
  // Kept apart from the result, so the pieces received survive a reply that never completes.
  std::string body;
  double seconds = 0;
};

RawOutcome raw_post(const std::string& origin) {
  auto transport = make_http_transport();
  // The fatal ASSERT macros need a function returning void, so this helper can only use EXPECT.
  EXPECT_TRUE(transport);
  // The trickle test's bounds of 7.5 to 12 s are set around the 8'000 ms given here.
  EXPECT_TRUE(transport->configure({std::nullopt, std::chrono::milliseconds(4'000), std::chrono::milliseconds(8'000),
                                    "KavetDesktop-Signin/0.1.0"}));
  RawOutcome out{std::unexpected(TransportError::no_reply), {}, 0};
  // Both callbacks return true whatever comes, so an early end is not the sink's doing.
  HttpBodySink sink{[](const HttpHead&) { return true; },
                    [&](std::string_view piece) {
                      out.body.append(piece);
                      return true;
                    }};
  const auto start = std::chrono::steady_clock::now();
  out.result = transport->post({origin + "/api/sso/ticket", {{"Content-Type", "application/json"}}, "{}"}, sink);
  out.seconds = seconds_since(start);
  return out;
}

class WinClient : public ::testing::Test {
 protected:
  // Makes a new client on each call; the shared cases receive it as a factory and create clients
  // when they need them.
  SigninHttpClient client() { return signin_http_client({server_.origin(), std::nullopt}); }

  signin_win_test::Fixture server_;
};

TEST_F(WinClient, MintSendsTheExactRequest) {
  client_cases::expect_exact_mint_request(server_, [&] { return client(); });
  const json reqs = server_.requests();
  // Asserted, not just expected, because the next line indexes the first request.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0]["headers"].contains("cookie"));
}

TEST_F(WinClient, StatusMapping) {
  // The 401, 403 and 500 rows carry a good ticket on purpose: the status must decide before the
  // body is considered. Dropping the first character of the 16-byte ticket gives the 15-byte one,
  // which is refused even with status 200.
  const client_cases::TicketReply cases[] = {
      {"200", 200, json{{"ticket", kTicket16}}.dump(), std::nullopt},
      {"201", 201, json{{"ticket", kTicket16}}.dump(), std::nullopt},
      {"15-byte ticket", 200, json{{"ticket", kTicket16.substr(1)}}.dump(), NetError::bad_reply},
      {"HTML body", 200, "<!doctype html><html><body>hi</body></html>", NetError::bad_reply},
      {"empty body", 200, "", NetError::bad_reply},
      {"401", 401, json{{"ticket", kTicket16}}.dump(), NetError::refused},
      {"403", 403, json{{"ticket", kTicket16}}.dump(), NetError::refused},
      {"404", 404, "", NetError::unavailable},
      {"500", 500, json{{"ticket", kTicket16}}.dump(), NetError::unavailable},
  };
  client_cases::expect_ticket_replies(server_, [&] { return client(); }, cases);
}

TEST_F(WinClient, RedirectIsNotFollowed) {
  client_cases::expect_redirect_not_followed(server_, [&] { return client(); });
}

TEST_F(WinClient, RedeemRefreshAndLogoutBodies) {
  server_.route_json("/api/sso/client-session", 200,
                     {{"user", {{"id", "u-1"}}}, {"token", "acc"}, {"refreshToken", "ref"}});
  server_.route_json("/api/auth/refresh", 200, {{"token", "acc2"}, {"refreshToken", "new-ref"}});
  // The failing status must not disturb logout; the test only checks that its request arrived with
  // the right body.
  server_.route("/api/auth/logout", 500, "nope");
  auto c = client();
  // The quote in the ticket shows that the value is escaped: t"k has to travel as t\"k.
  auto session = redeem_ticket(c, "t\"k");
  ASSERT_TRUE(session) << net_error_name(session.error()) << server_.requests().dump();
  EXPECT_EQ(session->user_id, "u-1");
  auto refreshed = refresh_session(c, "old-ref");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->refresh_token, "new-ref");
  logout(c, "old-ref");

  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // Bodies are compared as text, so the order of the keys and the spacing count too.
  EXPECT_EQ(reqs[0]["body"], R"({"ticket":"t\"k"})");
  EXPECT_EQ(reqs[1]["body"], R"({"refreshToken":"old-ref"})");
  EXPECT_EQ(reqs[2]["body"], R"({"everywhere":true,"refreshToken":"old-ref"})");
}

TEST_F(WinClient, NoHeadWithinTheTotalTimeOutIsUnavailable) {
  server_.hang("/api/sso/ticket");
  auto c = client();
  const auto start = std::chrono::steady_clock::now();
  auto ticket = mint_ticket(c, "token");
  const double took = seconds_since(start);
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  // The lower bound shows that the call really waited for the time-out and did not fail early for
  // another reason; the upper one leaves room for a slow machine.
  EXPECT_GE(took, 7.5);
  EXPECT_LE(took, 12.0);
}

// Every read gets a byte in time, so only a deadline of our own ends the reply.
TEST_F(WinClient, TrickledBodyIsCutAtTheTotalTimeOut) {
  const auto raw = raw_post(server_.origin_of("trickle"));
  // The head arrived, so there is a result even though the time ran out; only body_complete tells
  // that the reply was cut.
  ASSERT_TRUE(raw.result);
  EXPECT_EQ(raw.result->head.status, 200);
  EXPECT_FALSE(raw.result->body_complete);
  EXPECT_GE(raw.seconds, 7.5);
  EXPECT_LE(raw.seconds, 12.0);
  EXPECT_FALSE(raw.body.empty());
}

TEST_F(WinClient, CutOffReplies) {
  // Cut inside the head: no reply at all, never a status.
  server_.raw_then_close("/api/sso/ticket", "HTTP/1.1 200 OK\r\nContent-Ty");
  const auto head = raw_post(server_.origin());
  EXPECT_FALSE(head.result);
  // Well under the 8 s limit, so the closed connection itself was noticed and not merely waited
  // out.
  EXPECT_LT(head.seconds, 5.0);
  auto c = client();
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);

  // Cut inside the body: the head stands, the body is incomplete.
  server_.raw_then_close("/api/sso/ticket",
                         "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n"
                         "{\"ticket\":\"tk_0123456789abc\"}");
  // The head promises 100 bytes and 29 come. Those 29 are complete JSON with a 16-byte ticket, so
  // the client's bad_reply below must come from the missing bytes, not from the text.
  const auto body = raw_post(server_.origin());
  ASSERT_TRUE(body.result);
  EXPECT_EQ(body.result->head.status, 200);
  EXPECT_FALSE(body.result->body_complete);
  EXPECT_LT(body.seconds, 5.0);
  auto c2 = client();
  auto cut = mint_ticket(c2, "token");
  ASSERT_FALSE(cut);
  // A status was received, so this is bad_reply and not the unavailable of a reply cut inside its
  // head.
  EXPECT_EQ(cut.error(), NetError::bad_reply);
}

TEST_F(WinClient, NothingListeningIsUnavailable) {
  auto c = signin_http_client({"https://localhost:" + std::to_string(signin_win_test::closed_port()), std::nullopt});
  const auto start = std::chrono::steady_clock::now();
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  // A port with no listener has to be reported promptly, without using up the total time-out.
  EXPECT_LT(seconds_since(start), 5.0);
}

TEST_F(WinClient, UntrustedCertificateIsUnavailable) {
  // The connection fails before any HTTP status exists, so the client reports it like a server
  // that cannot be reached.
  auto c = signin_http_client({server_.origin_of("untrusted"), std::nullopt});
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
}

}  // namespace
}  // namespace kavet::signin
