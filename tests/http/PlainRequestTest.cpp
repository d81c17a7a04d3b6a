#include <gtest/gtest.h>

#include "http/WebRequest.h"
#include "publisher/PublisherService.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::FakeServer;
using test::Reply;
using Names = std::vector<std::string>;

TEST(PlainRequest, PostWithoutHeadersSendsTheDefaultsInOrder) {
  FakeServer server;
  const std::string postUrl = server.Url("/jingdong/get.php");
  Fetch({.url = postUrl, .method = kPost, .body = "function=version", .defaults = HeaderSet::Plain});
  Fetch({.url = server.Url("/img.jpg"), .body = "ignored", .defaults = HeaderSet::Plain});

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "function=version");
  EXPECT_EQ(requests[0].HeaderNames(), (Names{"Host", "Accept", "Referer", "Accept-Language", "Content-Type",
                                              "User-Agent", "Content-Length"}));
  EXPECT_EQ(requests[0].Header("Referer"), postUrl);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].body, "");
  EXPECT_FALSE(requests[1].Header("Content-Type"));
  EXPECT_EQ(requests[1].target, "/img.jpg");
}

TEST(PlainRequest, CallerHeadersCookiesAndReplyHeaders) {
  test::TrustedTestCa trustedCa;
  FakeServer server(FakeServer::Transport::Tls);
  server.Route("/c", Reply::Ok("body").AddHeader("Set-Cookie", "a=1; Path=/").AddHeader("Set-Cookie", "b=2"));
  CookieJar cookies("z=9");
  const WebReply reply = Fetch(
      {.url = server.Url("/c"), .headers = "user-agent: Custom/1.0", .defaults = HeaderSet::Plain, .cookies = &cookies});
  EXPECT_EQ(reply.body, "body");
  EXPECT_EQ(reply.cookies, "a=1; b=2");
  EXPECT_EQ(cookies.Text(), "a=1; b=2; z=9");
  EXPECT_TRUE(reply.headers.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(reply.headers.find("\r\nSet-Cookie: b=2"), std::string::npos);

  auto requests = server.Requests();
  EXPECT_EQ(requests[0].Header("User-Agent"), "Custom/1.0");
  EXPECT_EQ(requests[0].Header("Cookie"), "z=9");
}

TEST(PlainRequest, RedirectsFollowedUnlessSwitchedOff) {
  FakeServer server;
  server.Route("/from", Reply::Redirect(302, "/to"));
  server.Route("/to", Reply::Ok("arrived"));
  EXPECT_EQ(Fetch({.url = server.Url("/from"), .defaults = HeaderSet::Plain}).body, "arrived");
  EXPECT_EQ(Fetch({.url = server.Url("/from"), .defaults = HeaderSet::Plain, .followRedirects = false}).body, "");
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(PlainRequest, VersionQueryReadsThePublishedVersion) {
  FakeServer server;
  HostRoles hosts;
  ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, server.HostPort()));
  using Says = VersionAnswer::Says;
  struct Case {
    const char* reply;
    Says says;
    const char* version;
    const char* data;
  };
  const Case cases[] = {{R"({"version":"2.5","data":"notes"})", Says::Current, "2.5", "notes"},
                        {R"({"data":"x"})", Says::NoVersion, "", "x"},
                        {"garbage", Says::NoVersion, "", ""},
                        {R"({"version":"2.50"})", Says::Other, "2.50", ""},
                        {R"({"version":"2.4"})", Says::Other, "2.4", ""}};
  for (const Case& c : cases) {
    server.Enqueue(Reply::Ok(c.reply));
    const VersionAnswer answer = VersionQuery(hosts);
    EXPECT_EQ(answer.says, c.says) << c.reply;
    EXPECT_EQ(answer.OffersUpdate(), c.says == Says::Other) << c.reply;
    EXPECT_EQ(answer.version, c.version) << c.reply;
    EXPECT_EQ(answer.data, c.data) << c.reply;
  }
  auto requests = server.Requests();
  EXPECT_EQ(requests[0].target, "/jingdong/get.php");
  EXPECT_EQ(requests[0].body, "function=version");

  server.Enqueue(Reply::Ok(R"({"success":1,"totalpage":3})"));
  server.Enqueue(Reply::Ok(R"({"error":1})"));
  EXPECT_TRUE(ReportPageQuery(hosts, "2", "手 机"));
  EXPECT_FALSE(ReportPageQuery(hosts, "3", "x"));
  EXPECT_TRUE(server.Requests()[5].body.starts_with("function=getreport&page=2&keyword=%E6%89%8B%20%E6%9C%BA&sign="));
}

}  // namespace
}  // namespace ravo
