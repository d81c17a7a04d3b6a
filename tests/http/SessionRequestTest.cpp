#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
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
  void SetUp() override { SetTrustedCertificates(test::TestCa::CertificatePem()); }
  void TearDown() override { SetTrustedCertificates(""); }
};

TEST_F(SessionRequestTest, DefaultHeadersFollowTheCallersLinesInTheirOrder) {
  FakeServer server;
  const std::string url = server.Url("/a?b=1");
  EXPECT_EQ(SessionRequest(url), "");
  SessionRequest(url, kPost, "x=1");
  SessionRequest(url, kGet, {}, nullptr, "Referer: https://shop.test/page\r\naccept: text/html");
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
  EXPECT_EQ(SessionRequest(server.Url("/login"), kGet, {}, &cookies), "done");
  EXPECT_EQ(cookies.Text(), "a=1; b=2; c=3");
  SessionRequest(server.Url("/logout"), kGet, {}, &cookies);
  EXPECT_EQ(cookies.Text(), "a=1; b=2");
  SessionRequest(server.Url("/hop"), kGet, {}, &cookies);  // a redirect hop's cookie counts too
  EXPECT_EQ(cookies.Text(), "h=9; a=1; b=2");

  CookieJar untidy("x = 1; x=1; y=deleted");
  SessionRequest(server.Url("/plain"), kGet, {}, &untidy);  // no Set-Cookie: still brought to merged form
  EXPECT_EQ(untidy.Text(), "x=1");

  auto requests = server.Requests();
  EXPECT_EQ(requests[0].Header("Cookie"), "c=3; a=0");
  EXPECT_EQ(requests[1].Header("Cookie"), "a=1; b=2; c=3");
}

TEST_F(SessionRequestTest, CookiesGoOnlyWhereACookieTextIsGivenAndOnlyOverHttps) {
  FakeServer tls(FakeServer::Transport::Tls);
  tls.Route("/set", Reply::Ok().AddHeader("Set-Cookie", "s=1"));
  SessionRequest(tls.Url("/set"));  // no cookie text: nothing sent, nothing kept

  CookieJar cookies;
  const std::string plainUrl = "http://" + tls.HostPort() + "/set";
  SessionRequest(plainUrl, kGet, {}, &cookies);  // named http, but the session is never sent in the clear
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
  EXPECT_EQ(SessionRequest(untrusted.Url("/"), kGet, {}, &cookies), "");
  EXPECT_EQ(untrusted.RequestCount(), 0u) << "a certificate from an unknown CA is refused";
  EXPECT_EQ(SessionRequest("http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/"), "");
  EXPECT_EQ(cookies.Text(), "k=1");

  EXPECT_EQ(SessionRequest(server.Url("/missing")), "not here") << "an error status is a reply like any other";
  EXPECT_EQ(SessionRequest(server.Url("/huge")), "");
  EXPECT_EQ(SessionRequest(server.Url("/big")).size(), kMaxReplyBytes);
  EXPECT_EQ(SessionRequest(server.Url("/cut")), "");
  EXPECT_EQ(SessionRequest(server.Url("/loop/10")), "end");
  EXPECT_EQ(SessionRequest(server.Url("/loop/11")), "");
}

TEST_F(SessionRequestTest, ConnectionsAreReusedWithTheSameBytesOnTheWire) {
  FakeServer server(FakeServer::Transport::Tls);
  const std::string url = server.Url("/same");
  for (int i = 0; i < 3; ++i) SessionRequest(url);
  SetConnectionReuse(false);
  for (int i = 0; i < 2; ++i) SessionRequest(url);
  SetConnectionReuse(true);
  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].connectionId, requests[2].connectionId);
  EXPECT_NE(requests[3].connectionId, requests[4].connectionId);
  for (const auto& r : requests) EXPECT_EQ(r.raw, requests[0].raw);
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
        SessionRequest(server.Url("/c" + std::to_string(t) + "_" + std::to_string(i)), kGet, {}, &cookies);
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
    const SessionReply reply = SessionFetch(c.url);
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
  const SessionReply reply = SessionFetch(server.Url("/stall"), kGet, {}, nullptr, {}, &cancel);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(TransportFailure::Cancelled, reply.failure);
  EXPECT_LT(elapsed, 500ms);
  // A call made with the flag already set does not go out at all.
  EXPECT_EQ(TransportFailure::Cancelled, SessionFetch(server.Url("/stall"), kGet, {}, nullptr, {}, &cancel).failure);
  EXPECT_EQ(1u, server.RequestCount());
}

TEST_F(SessionRequestTest, AStalledServerEndsTheCallWithinTheTimeOut) {
  FakeServer server;
  server.Route("/stall", Reply::Stall());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SessionRequest(server.Url("/stall")), "");
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, 14s);
  EXPECT_LE(elapsed, 20s);
}

}  // namespace
}  // namespace ravo
