// The sign-in server client against a loopback HTTPS fixture with its own CA.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "client_cases.hpp"
#include "kavet/build_settings.hpp"
#include "net/client.hpp"
#include "support.hpp"

namespace kavet::signin {
namespace {

using nlohmann::json;

using client_cases::kTicket16;

// Each test scripts a reply on a loopback HTTPS server, runs one of the client calls (mint,
// redeem, refresh, logout) against it, then checks both the returned value or NetError and the
// requests the server recorded. GoogleTest builds a new fixture for every test, so scripted
// replies and recorded requests never pass from one test to the next. Within a test the record
// grows until server_.clear(), which is why loops that count requests clear it first.
class ClientTest : public ::testing::Test {
 protected:
  // The CA file is what lets the fixture's certificate verify; with the system store alone the
  // same server is unreachable, as UntrustedCertificateIsUnavailable shows.
  SigninHttpClient client() { return signin_http_client({server_.origin(), server_.ca_file()}); }

  signin_test::FixtureServer server_;
};

TEST_F(ClientTest, MintSendsTheExactRequest) {
  client_cases::expect_exact_mint_request(server_, [&] { return client(); });
}

// The rows fix two rules. The status is judged before the body: a 401 carrying a perfectly good
// ticket is still refused, and a 500 carrying one is unavailable. On a 2xx the whole body must be
// one strict JSON object with a string ticket of at least 16 bytes, so a leading byte-order mark
// or anything but the value itself at the end is bad_reply. The 15-byte row comes from substr(1),
// which drops the leading "t". The rows with a NUL pass an explicit length, since a plain C string
// would end at that byte and the row would test nothing.
TEST_F(ClientTest, TicketReplyTable) {
  const client_cases::TicketReply cases[] = {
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
      {"byte-order mark first", 200, "\xEF\xBB\xBF" + json{{"ticket", kTicket16}}.dump(), NetError::bad_reply},
      {"NUL byte after the value", 200, json{{"ticket", kTicket16}}.dump() + std::string("\0", 1),
       NetError::bad_reply},
      {"NUL byte, then junk", 200, json{{"ticket", kTicket16}}.dump() + std::string("\0<html>", 7),
       NetError::bad_reply},
  };
  // The lambda is called once per row, so every reply is read by a newly made client.
  client_cases::expect_ticket_replies(server_, [&] { return client(); }, cases);
}

TEST_F(ClientTest, RedirectIsNotFollowed) {
  client_cases::expect_redirect_not_followed(server_, [&] { return client(); });
}

// Only a complete reply (status line and the whole header block) has a status. One that ends
// or stops before its head is complete is no refusal: Unavailable, whatever its status line.
TEST_F(ClientTest, ReplyCutOffBeforeItsHeadIsCompleteIsUnavailable) {
  struct Case {
    const char* name;
    std::string bytes;
    // False closes the connection after the bytes; true leaves it open and silent, so the client
    // has to give up by itself.
    bool stall;
    NetError error;
  };
  // The last row shows that an interim 100 does not count as the reply, although its own head is
  // complete: the 401 after it is cut off, so the result is unavailable and not refused.
  const Case cases[] = {
      {"status line, then close", "HTTP/1.1 401\r\n", false, NetError::unavailable},
      {"headers cut mid-line", "HTTP/1.1 401 Unauthorized\r\nContent-Ty", false, NetError::unavailable},
      {"403 head without its end, then close", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n", false,
       NetError::unavailable},
      {"2xx head cut off", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n", false,
       NetError::unavailable},
      {"status line, then silence", "HTTP/1.1 401 Unauthorized\r\n", true, NetError::unavailable},
      // A complete head is a reply, even when the connection closes right after it.
      {"complete 401 head, then close", "HTTP/1.1 401 Unauthorized\r\nConnection: close\r\n\r\n", false,
       NetError::refused},
      {"complete 403 head, no length, then close", "HTTP/1.1 403 Forbidden\r\n\r\n", false, NetError::refused},
      {"interim 100, then a cut-off 401", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 No\r\n", false,
       NetError::unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.raw("/api/auth/refresh", c.bytes, c.stall);
    auto cl = client();
    auto refreshed = refresh_session(cl, "refresh-0123456789");
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), c.error);
  }
}

// No sign-in reply comes near 1 MiB; a body beyond it is not read on: BadReply.
TEST_F(ClientTest, ReplyBodyIsCappedAtOneMebibyte) {
  constexpr std::size_t kCap = 1024 * 1024;
  struct Case {
    std::size_t size;
    bool ok;
  };
  // The limit is inclusive: 1048576 bytes pass and 1048577 fail. The 64 MiB row goes far past the
  // limit, not just one byte over it.
  for (const Case c : {Case{kCap, true}, Case{kCap + 1, false}, Case{64 * kCap, false}}) {
    SCOPED_TRACE(c.size);
    server_.big("/api/sso/ticket", c.size);
    auto cl = client();
    auto ticket = mint_ticket(cl, "token");
    if (c.ok) {
      ASSERT_TRUE(ticket) << net_error_name(ticket.error());
      // The JSON around the ticket, {"ticket":""}, takes 13 bytes, so a body of 1048576 bytes
      // holds a ticket of 1048563. A ticket that long is accepted, so only the body cap bounds its
      // length here.
      EXPECT_EQ(ticket->size(), c.size - 13);
    } else {
      ASSERT_FALSE(ticket);
      EXPECT_EQ(ticket.error(), NetError::bad_reply);
    }
  }
}

// Redirects within the panel's origin that keep the request (307, 308) are followed, as the
// client's defaults do, with the same body and token; nothing is ever sent to another origin,
// and a redirect that would turn the POST into a GET is the final status.
TEST_F(ClientTest, RedirectsStayWithinTheOrigin) {
  // Two hops in a row cover both forms of Location: a bare path first, then an absolute address on
  // the same origin with a query and a fragment.
  server_.route("/api/sso/ticket", 307, "", {{"Location", "/moved/ticket"}});
  server_.route("/moved/ticket", 308, "", {{"Location", server_.origin() + "/final/ticket?x=1#frag"}});
  server_.route_json("/final/ticket", 200, {{"ticket", kTicket16}});
  auto c = client();
  auto ticket = mint_ticket(c, "token-1");
  ASSERT_TRUE(ticket) << net_error_name(ticket.error());
  json reqs = server_.requests();
  // The original request plus one for each of the two redirects.
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["body"], R"({"panel":"tuvo-desktop"})");
    EXPECT_EQ(r["headers"]["authorization"], "Bearer token-1");
  }
  // The query goes out with the request, while the fragment "#frag" is dropped.
  EXPECT_EQ(reqs[2]["path"], "/final/ticket?x=1");

  // Another origin: another port on the same host, a scheme-relative address, another host.
  signin_test::FixtureServer other;
  // The second server would hand out a valid ticket, so a client that followed a redirect there
  // would succeed and fail the assertions below.
  other.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
  // The localhost entry keeps server_'s own port and differs only in the host name, so it must
  // count as another origin even though it can lead back to the same server; the request count on
  // server_ is what catches that one. The last entry starts with a slash and a backslash, which
  // URL parsers following the web standard read like "//", making it an address on another host
  // and not a path.
  for (const std::string to : {other.origin() + "/api/sso/ticket", "//127.0.0.1:" + std::to_string(other.port()) +
                                                                        "/api/sso/ticket",
                               "https://localhost:" + std::to_string(server_.port()) + "/final/ticket",
                               "/\\127.0.0.1:" + std::to_string(other.port()) + "/api/sso/ticket"}) {
    SCOPED_TRACE(to);
    server_.clear();
    server_.route("/api/sso/ticket", 307, "", {{"Location", to}});
    auto cl = client();
    auto t = mint_ticket(cl, "token-2");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), NetError::unavailable);
    // Only the first request, the one answered with the 307, may arrive.
    EXPECT_EQ(server_.requests().size(), 1u);
  }
  EXPECT_EQ(other.requests().size(), 0u) << "nothing reached the other origin";

  // 301, 302 and 303 would make the POST a GET without its body: final, Unavailable.
  for (int status : {301, 302, 303}) {
    server_.clear();
    server_.route("/api/sso/ticket", status, "", {{"Location", "/final/ticket"}});
    // The target answers with a good ticket, so following the redirect in any form would show up
    // as a success.
    server_.route_json("/final/ticket", 200, {{"ticket", kTicket16}});
    auto cl = client();
    auto t = mint_ticket(cl, "token-3");
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), NetError::unavailable);
    EXPECT_EQ(server_.requests().size(), 1u);
  }

  // A loop ends after ten redirects.
  server_.clear();
  server_.route("/api/sso/ticket", 307, "", {{"Location", "/api/sso/ticket"}});
  auto cl = client();
  auto looped = mint_ticket(cl, "token-4");
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error(), NetError::unavailable);
  // The first request plus ten followed redirects makes eleven; the eleventh 307 is not followed.
  EXPECT_EQ(server_.requests().size(), 11u);
}

TEST_F(ClientTest, TokenThatCannotBeAHeaderValueSendsNothing) {
  server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
  // Line feed, carriage return, NUL, DEL and escape stand for the control bytes that must be
  // rejected. The NUL case needs its length of 6, or the string would stop at "to" and be a valid
  // token.
  for (const std::string bad : {std::string("to\nken"), std::string("to\rken"), std::string("to\0ken", 6),
                                std::string("to\x7Fken"), std::string("\x1b")}) {
    auto c = client();
    auto ticket = mint_ticket(c, bad);
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), NetError::unavailable);
  }
  // Checked once after the loop, so it covers all five tokens: the error arises before anything is
  // sent.
  EXPECT_EQ(server_.requests().size(), 0u);
  // Tab is the control byte that is allowed, and bytes above 0x7F pass as well.
  EXPECT_TRUE(is_header_value("tab\tand \xC3\xA9 are fine"));
}

TEST_F(ClientTest, RedeemTable) {
  const json good = {{"user", {{"id", "u-1"}, {"name", "x"}}}, {"token", "acc"}, {"refreshToken", "ref"}, {"more", {}}};
  struct Case {
    const char* name;
    json body;
    std::optional<NetError> error;
  };
  // Each variant is a copy of the good reply with one thing changed, so a failing row points at
  // the rule it breaks. An empty user id is rejected, but empty tokens are let through, so a
  // caller that needs them filled must check for itself.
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
    // The quote inside the ticket proves that the value is escaped when the body is built, as the
    // check on reqs[0] below shows.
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
  // Indexing a const JSON array out of range is undefined, so the test has to stop here if nothing
  // was recorded.
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0]["body"], R"({"ticket":"t\"k"})");
  // Redeeming sends the ticket in the body alone, without a bearer token.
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

  // Replaces the earlier reply with one that lacks refreshToken: a 200 holding only half of the
  // pair is bad_reply, not a partial success.
  server_.route_json("/api/auth/refresh", 200, {{"token", "acc"}});
  auto missing = refresh_session(c, "old-ref");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), NetError::bad_reply);

  const json reqs = server_.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0]["body"], R"({"refreshToken":"old-ref"})");
  EXPECT_EQ(reqs[1]["path"], "/api/auth/logout");
  // Bodies are compared as text, so key order and spacing count too.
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
  // The lower bound shows that the client really waited and did not fail early for another reason;
  // the upper one shows that the wait is bounded.
  EXPECT_GE(took, 7.5);
  EXPECT_LE(took, 12.0);
  // A timed-out mint is not sent a second time.
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ClientTest, NothingListeningIsUnavailable) {
  auto c = signin_http_client({"https://127.0.0.1:" + std::to_string(signin_test::closed_port()), server_.ca_file()});
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
}

TEST_F(ClientTest, UntrustedCertificateIsUnavailable) {
  // With a good ticket on offer, the certificate is the one thing that can make this mint fail.
  server_.route_json("/api/sso/ticket", 200, {{"ticket", kTicket16}});
  auto c = signin_http_client({server_.origin(), std::nullopt});  // the system store only
  auto ticket = mint_ticket(c, "token");
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);
  // The TLS handshake fails before the HTTP request, so the token never leaves the client.
  EXPECT_EQ(server_.requests().size(), 0u);
}

// The request as it goes on the wire (plain HTTP on loopback, so the bytes can be read).
TEST(ClientWire, RawRequestBytes) {
  signin_test::RawHttpCapture capture;
  std::string seen;
  // The capture reads on its own thread because mint_ticket blocks this one until it has an
  // answer.
  std::thread reader([&] { seen = capture.request(); });
  auto c = signin_http_client({capture.origin(), std::nullopt});
  auto ticket = mint_ticket(c, "  tok en\t ");
  // The join must come before any look at seen, which the reader thread writes.
  reader.join();
  ASSERT_FALSE(ticket);
  EXPECT_EQ(ticket.error(), NetError::unavailable);  // the capture answers 500
  EXPECT_TRUE(seen.starts_with("POST /api/sso/ticket HTTP/1.1\r\n")) << seen;
  // Three blanks follow "Bearer": one separates the scheme and two belong to the token. The
  // token's trailing tab and blank are on the wire as well, which the recorded headers of the
  // HTTPS fixture cannot show.
  EXPECT_NE(seen.find("\r\nAuthorization: Bearer   tok en\t \r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nUser-Agent: KavetDesktop-Signin/0.1.0\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << seen;
  // Without an Expect header the client does not ask the server for an interim 100 before sending
  // the body.
  EXPECT_EQ(seen.find("Expect:"), std::string::npos) << seen;
  // The body follows the blank line directly and nothing comes after it.
  EXPECT_TRUE(seen.ends_with("\r\n\r\n{\"panel\":\"tuvo-desktop\"}")) << seen;
}

TEST(ClientDefaults, UsesTheBuildsPanelOrigin) {
  auto c = signin_http_client();
  EXPECT_EQ(c.origin(), settings::kPanelOrigin);
}

}  // namespace
}  // namespace kavet::signin
