#include <gtest/gtest.h>

#include "http/InetRequest.h"
#include "publisher/PublisherService.h"
#include "support/FakeServer.h"

namespace ravo {
namespace {

using test::FakeServer;
using test::Reply;
using Names = std::vector<std::string>;

TEST(InetRequest, PostWithoutHeadersSendsTheDefaultsInOrder) {
  FakeServer server;
  InetRequestArgs post;
  post.url = server.Url("/jingdong/get.php");
  post.method = 1;
  post.bodyText = "function=version";
  std::string sent;
  post.headers = &sent;
  InetRequest(post);

  InetRequestArgs get;
  get.url = server.Url("/img.jpg");
  get.bodyText = "ignored";
  InetRequest(get);
  // Method numbers 9 and -1 fall back to GET just as the default does, which gives requests 1 to 3
  // the same expectations below.
  for (int method : {9, -1}) {
    InetRequestArgs odd = get;
    odd.method = method;
    InetRequest(odd);
  }

  auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].body, "function=version");
  EXPECT_EQ(requests[0].HeaderNames(), (Names{"Host", "Accept", "Referer", "Accept-Language", "Content-Type",
                                              "User-Agent", "Content-Length"}));
  EXPECT_EQ(requests[0].Header("Referer"), post.url);
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  // The header text handed back leaves out Host, User-Agent and Content-Length, although the
  // server received all three, and it has no line break at its end.
  EXPECT_EQ(sent, "Accept: */*\r\nReferer: " + post.url +
                      "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded");
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].body, "");
    EXPECT_FALSE(requests[i].Header("Content-Type"));
    EXPECT_EQ(requests[i].target, "/img.jpg");
  }
}

TEST(InetRequest, CallerHeadersCookiesAndReplyHeaders) {
  FakeServer server;
  server.Route("/c", Reply::Ok("body").AddHeader("Set-Cookie", "a=1; Path=/").AddHeader("Set-Cookie", "b=2"));
  InetRequestArgs args;
  args.url = server.Url("/c");
  std::string headers = "user-agent: Custom/1.0";
  std::string cookies = "z=9";
  std::string received, replyHeaders;
  args.headers = &headers;
  args.cookies = &cookies;
  args.receivedCookies = &received;
  args.responseHeaders = &replyHeaders;
  EXPECT_EQ(InetRequest(args), "body");
  // The reply's cookies come first, without attributes such as Path, and the caller's z=9 follows
  // because its name was not set anew.
  EXPECT_EQ(received, "a=1; b=2; z=9");
  EXPECT_EQ(cookies, "a=1; b=2; z=9");
  EXPECT_TRUE(replyHeaders.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_NE(replyHeaders.find("\r\nSet-Cookie: b=2"), std::string::npos);

  args.mergeCookies = false;
  args.defaultHeaders = false;
  // args still points at this string, so it must be emptied for the second request to show what
  // goes out with no caller headers and no defaults: Host, Cookie and User-Agent.
  headers.clear();
  InetRequest(args);
  EXPECT_EQ(received, "a=1; b=2");

  auto requests = server.Requests();
  EXPECT_EQ(requests[0].Header("User-Agent"), "Custom/1.0");
  EXPECT_EQ(requests[0].Header("Cookie"), "z=9");
  EXPECT_EQ(requests[1].HeaderNames(), (Names{"Host", "Cookie", "User-Agent"}));
}

TEST(InetRequest, RedirectsFollowedUnlessSwitchedOff) {
  FakeServer server;
  server.Route("/from", Reply::Redirect(302, "/to"));
  server.Route("/to", Reply::Ok("arrived"));
  InetRequestArgs args;
  args.url = server.Url("/from");
  EXPECT_EQ(InetRequest(args), "arrived");
  args.noRedirect = true;
  EXPECT_EQ(InetRequest(args), "");
  // Two requests for the followed redirect, /from and /to, and one for /from alone.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST(InetRequest, VersionQueryReadsThePublishedVersion) {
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
