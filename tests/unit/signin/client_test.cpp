// The sign-in server client against a loopback HTTPS fixture with its own CA.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kavet/build_settings.hpp"
#include "net/client.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

using nlohmann::json;

const std::string kTicket16 = "tk_0123456789abc";  // 16 bytes

class ClientTest : public ::testing::Test {
 protected:
  SigninHttpClient client() { return signin_http_client({server_.origin(), server_.ca_file()}); }

  signin_test::FixtureServer server_;
};

TEST_F(ClientTest, MintSendsTheExactRequest) {
  server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}, {"extra", 1}});
  auto c = client();
  EXPECT_FALSE(c.is_fallback());
  auto ticket = mint_ticket(c, "  tok en\t ");
  ASSERT_TRUE(ticket) << net_error_name(ticket.error());
  EXPECT_EQ(*ticket, kTicket16);

  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const json& r = reqs[0];
  EXPECT_EQ(r["method"], "POST");
  EXPECT_EQ(r["path"], "/api/sso/ticket");
  EXPECT_EQ(r["body"], R"({"panel":"tuvo-desktop"})");
  // Node's parser trims the value's trailing blanks; RawRequestBytes sees them on the wire.
  EXPECT_EQ(r["headers"]["authorization"], "Bearer   tok en");
  EXPECT_EQ(r["headers"]["content-type"], "application/json");
  EXPECT_EQ(r["headers"]["user-agent"], "KavetDesktop-Signin/0.1.0");
}

TEST_F(ClientTest, TicketReplyTable) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::optional<NetError> error;
  };
  const Case cases[] = {
      {"16-byte ticket", 200, json{{"ticket", kTicket16}}.dump(), std::nullopt},
      {"201 is a success too", 201, json{{"ticket", kTicket16}}.dump(), std::nullopt},
      {"15-byte ticket", 200, json{{"ticket", kTicket16.substr(1)}}.dump(), NetError::bad_reply},
      {"ticket a number", 200, R"({"ticket":1234567890123456789})", NetError::bad_reply},
      {"ticket missing", 200, R"({"tickets":"x"})", NetError::bad_reply},
      {"not an object", 200, R"(["tk_0123456789abc"])", NetError::bad_reply},
      {"HTML body", 200, "<!doctype html><html><body>hi</body></html>", NetError::bad_reply},
      {"empty body", 200, "", NetError::bad_reply},
      {"trailing text", 200, json{{"ticket", kTicket16}}.dump() + " x", NetError::bad_reply},
      {"401", 401, json{{"ticket", kTicket16}}.dump(), NetError::refused},
      {"403", 403, json{{"ticket", kTicket16}}.dump(), NetError::refused},
      {"500", 500, json{{"ticket", kTicket16}}.dump(), NetError::unavailable},
      {"404", 404, "", NetError::unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route("/api/sso/ticket", c.status, c.body);
    auto cl = client();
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

TEST_F(ClientTest, RedirectIsNotFollowed) {
  server_.route("/api/sso/ticket", 302, "", {{"Location", server_.origin() + "/elsewhere"}});
  server_.route_json("/elsewhere", 200, {{"ticket", kTicket16}});
  auto c = client();
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0]["path"], "/api/sso/ticket");
}

TEST_F(ClientTest, TokenThatCannotBeAHeaderValueSendsNothing) {
  server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
  for (const std::string bad : {std::string("to\nken"), std::string("to\rken"), std::string("to\0ken", 6),
                                std::string("to\x7Fken"), std::string("\x1b")}) {
    auto c = client();
    auto ticket = mint_ticket(c, bad);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::unavailable);
  }
  EXPECT_EQ(server_.requests().size(), 0u);
  EXPECT_TRUE(is_header_value("tab\tand \xC3\xA9 are fine"));
}

TEST_F(ClientTest, RedeemTable) {
  const json good = {{"user", {{"id", "u-1"}, {"name", "x"}}}, {"token", "acc"}, {"refreshToken", "ref"}, {"more", {}}};
  struct Case {
    const char* name;
    json body;
    std::optional<NetError> error;
  };
  json empty_id = good;
  empty_id["user"]["id"] = "";
  json user_string = good;
  user_string["user"] = "u-1";
  json no_refresh = good;
  no_refresh.erase("refreshToken");
  json token_number = good;
  token_number["token"] = 5;
  json id_number = good;
  id_number["user"]["id"] = 7;
  json empty_tokens = good;
  empty_tokens["token"] = "";
  empty_tokens["refreshToken"] = "";
  const Case cases[] = {
      {"extra keys accepted", good, std::nullopt},
      {"empty tokens pass here", empty_tokens, std::nullopt},
      {"empty id", empty_id, NetError::bad_reply},
      {"user a string", user_string, NetError::bad_reply},
      {"refreshToken missing", no_refresh, NetError::bad_reply},
      {"token a number", token_number, NetError::bad_reply},
      {"id a number", id_number, NetError::bad_reply},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route_json("/api/sso/client-session", 200, c.body);
    auto cl = client();
    auto session = redeem_ticket(cl, "t\"k");
    if (c.error) {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error(), *c.error);
    } else {
      ASSERT_TRUE(session) << net_error_name(session.error());
      EXPECT_EQ(session->user_id, "u-1");
      EXPECT_EQ(session->token, c.body["token"]);
      EXPECT_EQ(session->refresh_token, c.body["refreshToken"]);
    }
  }
  const json reqs = server_.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0]["body"], R"({"ticket":"t\"k"})");
  EXPECT_FALSE(reqs[0]["headers"].contains("authorization"));
}

TEST_F(ClientTest, RefreshAndLogoutBodies) {
  server_.route_json("/api/auth/refresh", 200, {{"token", "acc"}, {"refreshToken", "new-ref"}});
  server_.route("/api/auth/logout", 500, "nope");
  auto c = client();
  auto refreshed = refresh_session(c, "old-ref");
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(refreshed->token, "acc");
  EXPECT_EQ(refreshed->refresh_token, "new-ref");
  logout(c, "old-ref");  // a 500 changes nothing

  server_.route_json("/api/auth/refresh", 200, {{"token", "acc"}});
  auto missing = refresh_session(c, "old-ref");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), NetError::bad_reply);

  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["body"], R"({"refreshToken":"old-ref"})");
  EXPECT_EQ(reqs[1]["path"], "/api/auth/logout");
  EXPECT_EQ(reqs[1]["body"], R"({"everywhere":true,"refreshToken":"old-ref"})");
}

TEST_F(ClientTest, ServerThatNeverAnswersIsUnavailableWithinTheTimeOut) {
  server_.hang("/api/sso/ticket");
  auto c = client();
  const auto start = std::chrono::steady_clock::now();
  auto ticket = mint_ticket(c, "token");
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  EXPECT_GE(took, 7.5);
  EXPECT_LE(took, 12.0);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ClientTest, NothingListeningIsUnavailable) {
  auto c = signin_http_client({"https://127.0.0.1:" + std::to_string(signin_test::closed_port()), server_.ca_file()});
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
}

TEST_F(ClientTest, UntrustedCertificateIsUnavailable) {
  server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
  auto c = signin_http_client({server_.origin(), std::nullopt});  // the system store only
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  EXPECT_EQ(server_.requests().size(), 0u);
}

// The request as it goes on the wire (plain HTTP on loopback, so the bytes can be read).
TEST(ClientWire, RawRequestBytes) {
  signin_test::RawHttpCapture capture;
  std::string seen;
  std::thread reader([&] { seen = capture.request(); });
  auto c = signin_http_client({capture.origin(), std::nullopt});
  auto ticket = mint_ticket(c, "  tok en\t ");
  reader.join();
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);  // the capture answers 500
  EXPECT_TRUE(seen.starts_with("POST /api/sso/ticket HTTP/1.1\r\n")) << seen;
  EXPECT_NE(seen.find("\r\nAuthorization: Bearer   tok en\t \r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nUser-Agent: KavetDesktop-Signin/0.1.0\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("Expect:"), std::string::npos) << seen;
  EXPECT_TRUE(seen.ends_with("\r\n\r\n{\"panel\":\"tuvo-desktop\"}")) << seen;
}

TEST(ClientDefaults, UsesTheBuildsPanelOrigin) {
  auto c = signin_http_client();
  EXPECT_EQ(c.origin(), settings::kPanelOrigin);
}

}  // namespace
}  // namespace kavet::signin
