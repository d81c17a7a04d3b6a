#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "http/WebRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;
using Names = std::vector<std::string>;

class SessionRequestTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;
};

TEST_F(SessionRequestTest, DefaultHeadersFollowTheCallersLinesInTheirOrder) {
  FakeServer server;
  const std::string url = server.Url("/a?b=1");
  EXPECT_EQ(Fetch({.url = url}).body, "");
  Fetch({.url = url, .method = kPost, .body = "x=1"});
  Fetch({.url = url, .headers = "Referer: https://shop.test/page\r\naccept: text/html"});
  ASSERT_EQ(server.RequestCount(), 3u);
  auto requests = server.Requests();

  EXPECT_EQ(requests[0].HeaderNames(), (Names{"Host", "Accept", "Referer", "Accept-Language", "User-Agent"}));
  EXPECT_EQ(requests[0].Header("Accept"), "*/*");
  EXPECT_EQ(requests[0].Header("Referer"), url);
  EXPECT_EQ(requests[0].Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");

  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "x=1");
  EXPECT_EQ(requests[1].HeaderNames(),
            (Names{"Host", "Accept", "Referer", "Accept-Language", "User-Agent", "Content-Type", "Content-Length"}));
  EXPECT_EQ(requests[1].Header("Content-Type"), "application/x-www-form-urlencoded");

  // The caller's Referer stays; a lower-case Accept does not stop the default one, and both go out.
  EXPECT_EQ(requests[2].HeaderNames(), (Names{"Host", "Referer", "Accept", "Accept", "Accept-Language", "User-Agent"}));
  EXPECT_EQ(requests[2].headers[1].value, "https://shop.test/page");
  EXPECT_EQ(requests[2].headers[2].value, "text/html");
  EXPECT_EQ(requests[2].headers[3].value, "*/*");
}

TEST_F(SessionRequestTest, ReplyCookiesAreMergedIntoTheCookieText) {
  FakeServer server(FakeServer::Transport::Tls);
  server.Route("/login", Reply::Ok("done").AddHeader("Set-Cookie", "a=1; Path=/; HttpOnly").AddHeader("Set-Cookie", "b=2"));
  server.Route("/logout", Reply::Ok().AddHeader("Set-Cookie", "c=deleted; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
  server.Route("/hop", Reply::Redirect(302, "/login").AddHeader("Set-Cookie", "h=9; Path=/"));
  server.Route("/plain", Reply::Ok());

  CookieJar cookies("c=3; a=0");
  EXPECT_EQ(Fetch({.url = server.Url("/login"), .cookies = &cookies}).body, "done");
  EXPECT_EQ(cookies.Text(), "a=1; b=2; c=3");
  Fetch({.url = server.Url("/logout"), .cookies = &cookies});
  EXPECT_EQ(cookies.Text(), "a=1; b=2");
  Fetch({.url = server.Url("/hop"), .cookies = &cookies});  // a redirect hop's cookie counts too
  EXPECT_EQ(cookies.Text(), "h=9; a=1; b=2");

  CookieJar untidy("x = 1; x=1; y=deleted");
  Fetch({.url = server.Url("/plain"), .cookies = &untidy});  // no Set-Cookie: still brought to merged form
  EXPECT_EQ(untidy.Text(), "x=1");

  auto requests = server.Requests();
  EXPECT_EQ(requests[0].Header("Cookie"), "c=3; a=0");
  EXPECT_EQ(requests[1].Header("Cookie"), "a=1; b=2; c=3");
}

TEST_F(SessionRequestTest, CookiesGoOnlyWhereACookieTextIsGivenAndOnlyOverHttps) {
  FakeServer tls(FakeServer::Transport::Tls);
  tls.Route("/set", Reply::Ok().AddHeader("Set-Cookie", "s=1"));
  Fetch({.url = tls.Url("/set")});  // no cookie text: nothing sent, nothing kept

  CookieJar cookies;
  const std::string plainUrl = "http://" + tls.HostPort() + "/set";
  Fetch({.url = plainUrl, .cookies = &cookies});  // named http, but the session is never sent in the clear
  EXPECT_EQ(cookies.Text(), "s=1");
  ASSERT_EQ(tls.RequestCount(), 2u);
  auto requests = tls.Requests();
  EXPECT_FALSE(requests[0].Header("Cookie"));
  EXPECT_FALSE(requests[1].Header("Cookie")) << "an empty cookie text sends no Cookie header";
  EXPECT_EQ(requests[1].Header("Referer"), "https://" + tls.HostPort() + "/set");
}

TEST_F(SessionRequestTest, FailuresGiveAnEmptyBodyAndKeepTheCookies) {
  FakeServer untrusted(FakeServer::Transport::TlsUntrustedCa);
  FakeServer server;
  server.Route("/missing", Reply::WithStatus(404, "not here").AddHeader("Set-Cookie", "n=1"));
  server.Route("/huge", Reply::Ok().Fill(kMaxReplyBytes + 1));
  server.Route("/big", Reply::Ok().Fill(kMaxReplyBytes));
  server.Route("/cut", Reply::Ok(std::string(1000, 'b')).ResetAfter(100));
  server.SetHandler([](const test::RecordedRequest& r) {
    // /loop/N redirects to /loop/N-1; /loop/0 answers.
    int n = std::stoi(r.Path().substr(6));
    return n == 0 ? Reply::Ok("end") : Reply::Redirect(302, "/loop/" + std::to_string(n - 1));
  });

  CookieJar cookies("k=1");
  EXPECT_EQ(Fetch({.url = untrusted.Url("/"), .cookies = &cookies}).body, "");
  EXPECT_EQ(untrusted.RequestCount(), 0u) << "a certificate from an unknown CA is refused";
  EXPECT_EQ(Fetch({.url = "http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/"}).body, "");
  EXPECT_EQ(cookies.Text(), "k=1");

  EXPECT_EQ(Fetch({.url = server.Url("/missing")}).body, "not here") << "an error status is a reply like any other";
  EXPECT_EQ(Fetch({.url = server.Url("/huge")}).body, "");
  EXPECT_EQ(Fetch({.url = server.Url("/big")}).body.size(), kMaxReplyBytes);
  EXPECT_EQ(Fetch({.url = server.Url("/cut")}).body, "");
  EXPECT_EQ(Fetch({.url = server.Url("/loop/10")}).body, "end");
  EXPECT_EQ(Fetch({.url = server.Url("/loop/11")}).body, "");
}

// The jar belongs to "localhost" (two servers there stand for two store hosts); 127.0.0.1 is a
// foreign host. Every server sets a cookie of its own.
TEST_F(SessionRequestTest, TheSessionGoesToAndComesFromItsOwnHostsOverHttpsOnly) {
  FakeServer store(FakeServer::Transport::Tls);
  FakeServer otherStoreHost(FakeServer::Transport::Tls);
  FakeServer foreign(FakeServer::Transport::Tls);
  FakeServer plain;
  const auto at = [](const FakeServer& server, const char* scheme, const char* host) {
    return std::string(scheme) + "://" + host + ":" + std::to_string(server.Port());
  };
  for (FakeServer* server : {&store, &otherStoreHost, &foreign, &plain})
    server->SetHandler([port = server->Port()](const test::RecordedRequest&) {
      return Reply::Ok("from " + std::to_string(port)).AddHeader("Set-Cookie", "p" + std::to_string(port) + "=1");
    });
  struct Case {
    const char* name;
    std::string redirect;  // where the store's first reply sends the request
    TransportFailure failure;
    const FakeServer* reached;  // the server whose reply comes back; null: none
    bool cookieSentThere;
  };
  const Case cases[] = {
      {"another store host over https", at(otherStoreHost, "https", "localhost") + "/b", TransportFailure::None,
       &otherStoreHost, true},
      {"a foreign host", at(foreign, "https", "127.0.0.1") + "/b", TransportFailure::None, &foreign, false},
      {"plain http on a store host", at(plain, "http", "localhost") + "/b", TransportFailure::InsecureRedirect,
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.Enqueue(Reply::Redirect(302, c.redirect).AddHeader("Set-Cookie", "hop=1"));
    CookieJar jar(HostScope({"localhost"}), "session=secret");
    const size_t before = c.reached ? c.reached->RequestCount() : 0;
    const WebReply reply = Fetch({.url = at(store, "https", "localhost") + "/a", .cookies = &jar});
    EXPECT_EQ(c.failure, reply.failure);
    // The store's own hop always adds to the session; a later one only when it is a store host.
    std::string expected = "hop=1; session=secret";
    if (c.reached) {
      ASSERT_EQ(c.reached->RequestCount(), before + 1);
      EXPECT_EQ(reply.body, "from " + std::to_string(c.reached->Port()));
      const test::RecordedRequest there = c.reached->Requests().back();
      EXPECT_EQ(c.cookieSentThere ? std::optional<std::string>("session=secret") : std::nullopt, there.Header("Cookie"));
      if (c.cookieSentThere) expected = "hop=1; p" + std::to_string(c.reached->Port()) + "=1; session=secret";
    }
    EXPECT_EQ(expected, jar.Text());
  }
  EXPECT_EQ(0u, plain.RequestCount()) << "nothing is sent in the clear after https";

  // A URL outside the jar's hosts gets no session at all, and plants nothing in it.
  CookieJar jar(HostScope({"localhost"}), "session=secret");
  EXPECT_TRUE(Fetch({.url = at(foreign, "https", "127.0.0.1") + "/c", .cookies = &jar}).ok());
  EXPECT_FALSE(foreign.Requests().back().Header("Cookie").has_value());
  EXPECT_EQ("session=secret", jar.Text());
}

TEST_F(SessionRequestTest, ARedirectedPostGoesOnAsTheBrowsersRulesSay) {
  FakeServer server(FakeServer::Transport::Tls);
  server.Route("/to", Reply::Ok("done"));
  struct Case {
    int status;
    const char* method;  // of the request that follows the redirect
    const char* body;
  };
  const Case cases[] = {{301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "x=1"}, {308, "POST", "x=1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.Enqueue(Reply::Redirect(c.status, "/to"));
    EXPECT_EQ("done", Fetch({.url = server.Url("/from"), .method = kPost, .body = "x=1"}).body);
    const test::RecordedRequest followed = server.Requests().back();
    EXPECT_EQ(c.method, followed.method);
    EXPECT_EQ(c.body, followed.body);
    EXPECT_EQ(*c.body != '\0', followed.Header("Content-Length").has_value());
  }
}

TEST_F(SessionRequestTest, ARequestSentOnceIsNotRepeatedWhenItsConnectionDies) {
  FakeServer server(FakeServer::Transport::Tls);
  const auto countOf = [&](const std::string& path) {
    size_t n = 0;
    for (const test::RecordedRequest& r : server.Requests()) n += r.Path() == path;
    return n;
  };
  // A kept-alive connection is waiting; the next request on it is read and the connection dropped
  // without a reply, as a server that closes an idle connection just then does.
  ASSERT_TRUE(Fetch({.url = server.Url("/warm")}).ok());
  server.Enqueue(Reply::Reset());
  const WebReply once = Fetch({.url = server.Url("/apply"), .sendOnce = true});
  EXPECT_EQ(TransportFailure::NoResponse, once.failure);
  EXPECT_EQ(1u, countOf("/apply"));

  // An ordinary request in the same spot is sent again on a new connection: what sendOnce prevents.
  ASSERT_TRUE(Fetch({.url = server.Url("/warm")}).ok());
  server.Enqueue(Reply::Reset());
  EXPECT_TRUE(Fetch({.url = server.Url("/read")}).ok());
  EXPECT_EQ(2u, countOf("/read"));
}

TEST_F(SessionRequestTest, TheCookieTextStaysWithinItsBound) {
  CookieJar jar("session=secret");
  // The value alone is as long as the whole bound, so adding "flood=" is bound to exceed it.
  const std::string big(kMaxCookieTextBytes, 'v');
  EXPECT_FALSE(jar.Merge("flood=" + big)) << "a merge past the bound is refused as a whole";
  EXPECT_EQ("session=secret", jar.Text());
  EXPECT_TRUE(jar.Merge("a=1; session=new"));
  EXPECT_EQ("a=1; session=new", jar.Text());
  // The fixed part is 20 bytes long, which leaves kMaxCookieTextBytes - 20 for the value. The
  // merge puts b in front, but the total length is the same in either order, so the text lands
  // exactly on the bound and must be accepted.
  const std::string fits(kMaxCookieTextBytes - std::string("a=1; session=new; b=").size(), 'v');
  EXPECT_TRUE(jar.Merge("b=" + fits));
  EXPECT_EQ(kMaxCookieTextBytes, jar.Text().size());
}

TEST_F(SessionRequestTest, ConnectionsAreReusedWithTheSameBytesOnTheWire) {
  FakeServer server(FakeServer::Transport::Tls);
  const std::string url = server.Url("/same");
  for (int i = 0; i < 3; ++i) Fetch({.url = url});
  SetConnectionReuse(false);
  for (int i = 0; i < 2; ++i) Fetch({.url = url});
  SetConnectionReuse(true);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].connectionId, requests[2].connectionId);
  EXPECT_NE(requests[3].connectionId, requests[4].connectionId);
  for (const auto& r : requests) EXPECT_EQ(r.raw, requests[0].raw);
}

// A run's thread that follows an ended one (a session check, then its pass) goes on over the
// connection that one left open, instead of a new TCP and TLS handshake.
TEST_F(SessionRequestTest, AThreadGoesOnOverTheConnectionAnEndedThreadLeft) {
  FakeServer server(FakeServer::Transport::Tls);
  const std::string url = server.Url("/next");
  for (int run = 0; run < 3; ++run) std::thread([&] { EXPECT_TRUE(Fetch({.url = url}).ok()); }).join();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].connectionId, requests[0].connectionId);
  EXPECT_EQ(requests[2].connectionId, requests[0].connectionId);
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(SessionRequestTest, ConcurrentCallersLoseNoCookie) {
  FakeServer server(FakeServer::Transport::Tls);
  server.SetHandler([](const test::RecordedRequest& r) {
    return Reply::Ok().AddHeader("Set-Cookie", r.Path().substr(1) + "=1; Path=/");
  });
  constexpr int kThreads = 8, kEach = 12;
  CookieJar cookies;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        Fetch({.url = server.Url("/c" + std::to_string(t) + "_" + std::to_string(i)), .cookies = &cookies});
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) {
      std::string pair = "c" + std::to_string(t) + "_" + std::to_string(i) + "=1";
      EXPECT_NE(("; " + cookies.Text() + "; ").find("; " + pair + "; "), std::string::npos) << pair;
    }
}

TEST_F(SessionRequestTest, AFailureKeepsItsKindForTheCaller) {
  FakeServer untrusted(FakeServer::Transport::TlsUntrustedCa);
  FakeServer server;
  server.Route("/huge", Reply::Ok().Fill(kMaxReplyBytes + 1));
  server.Route("/missing", Reply::WithStatus(404, "not here"));
  struct Case {
    std::string url;
    TransportFailure failure;
    long status;
  };
  const Case cases[] = {
      {untrusted.Url("/"), TransportFailure::NotSent, 0},
      {"http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/", TransportFailure::NotSent, 0},
      {server.Url("/huge"), TransportFailure::TooLarge, 200},
      {server.Url("/missing"), TransportFailure::None, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const WebReply reply = Fetch({.url = c.url});
    EXPECT_EQ(c.failure, reply.failure);
    EXPECT_EQ(c.status, reply.status);
    EXPECT_EQ(c.failure == TransportFailure::None, reply.ok());
  }
}

TEST_F(SessionRequestTest, ACancelEndsAStalledCallAtOnce) {
  FakeServer server;
  server.Route("/stall", Reply::Stall());
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  const auto start = std::chrono::steady_clock::now();
  const WebReply reply = Fetch({.url = server.Url("/stall"), .cancel = &cancel});
  const auto elapsed = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(TransportFailure::Cancelled, reply.failure);
  EXPECT_LT(elapsed, 500ms);
  // A call made with the flag already set does not go out at all.
  EXPECT_EQ(TransportFailure::Cancelled, Fetch({.url = server.Url("/stall"), .cancel = &cancel}).failure);
  EXPECT_EQ(1u, server.RequestCount());
}

TEST_F(SessionRequestTest, AStalledServerEndsTheCallWithinTheTimeOut) {
  FakeServer server;
  server.Route("/stall", Reply::Stall());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Fetch({.url = server.Url("/stall")}).body, "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 14s);
  EXPECT_LE(elapsed, 20s);
}

}  // namespace
}  // namespace ravo
