#include <gtest/gtest.h>

#include <chrono>

#include "text/Gbk.h"
#include "http/PageText.h"
#include "http/WebRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "http/HttpTransport.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;
using Names = std::vector<std::string>;

WebReply Page(const std::string& url, CookieJar* cookies = nullptr, bool followRedirects = true) {
  return Fetch({.url = url, .defaults = HeaderSet::Page, .cookies = cookies, .followRedirects = followRedirects});
}

std::string Text(const std::string& url) { return PageBodyText(Page(url).body); }

TEST(PageText, PlainGetSendsTheDefaultHeaderTableInOrder) {
  FakeServer server;
  EXPECT_EQ(200, Page(server.Url("/xianbao")).status);
  ASSERT_EQ(server.RequestCount(), 1u);
  auto r = server.Requests()[0];
  EXPECT_EQ(r.HeaderNames(), (Names{"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"}));
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  EXPECT_EQ(r.Header("Accept"), "text/html, application/xhtml+xml, */*");
  EXPECT_EQ(r.Header("Accept-Encoding"), "gbk, GB2312");
  EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
}

TEST(PageText, BodyIsDecodedWithTheDeclaredCharset) {
  FakeServer server;
  const std::string text = "京东线报";
  const std::string utf8Page = "<html><head><meta charset=\"utf-8\"></head><body>" + text + "</body></html>";
  const std::string gbkPage = Utf8ToGbk("<meta http-equiv=Content-Type content=\"text/html; charset=gb2312\">" + text);
  const std::string lateMeta = std::string(1100, ' ') + "<meta charset=utf-8>" + text;
  server.Route("/utf8", Reply::Ok(utf8Page));
  server.Route("/gbk", Reply::Ok(gbkPage));
  server.Route("/json", Reply::Ok(Utf8ToGbk("[{\"title\":\"" + text + "\"}]")));
  server.Route("/late", Reply::Ok(lateMeta));
  server.Route("/nul", Reply::Ok(std::string("ab\0cd", 5)));

  EXPECT_EQ(Text(server.Url("/utf8")), utf8Page);
  EXPECT_EQ(Text(server.Url("/gbk")), GbkToUtf8(gbkPage));
  EXPECT_NE(Text(server.Url("/gbk")).find(text), std::string::npos);
  EXPECT_EQ(Text(server.Url("/json")), "[{\"title\":\"" + text + "\"}]");
  EXPECT_EQ(Text(server.Url("/late")), GbkToUtf8(lateMeta)) << "a meta tag after 1024 bytes is not seen";

  const WebReply nul = Page(server.Url("/nul"));
  EXPECT_EQ(PageBodyText(nul.body), "ab");
  EXPECT_EQ(nul.body, std::string("ab\0cd", 5));
}

TEST(PageText, EveryFailureHasItsKindAndNoText) {
  FakeServer server;
  server.Route("/stall", Reply::Stall());
  server.Route("/cut", Reply::Ok(std::string(5000, 'x')).ResetAfter(100));
  FakeServer untrusted(FakeServer::Transport::TlsUntrustedCa);
  struct Case {
    std::string url;
    TransportFailure failure;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/file", TransportFailure::BadUrl},
      {"http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/", TransportFailure::NotSent},
      {untrusted.Url("/"), TransportFailure::NotSent},
      {server.Url("/stall"), TransportFailure::NoResponse},
      {server.Url("/cut"), TransportFailure::ReadFailed},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    const WebReply reply = Fetch({.url = c.url, .defaults = HeaderSet::Page, .limits = {1000, 1000, 4000}});
    EXPECT_EQ(PageBodyText(reply.body), "") << c.url;
    EXPECT_EQ(reply.failure, c.failure) << c.url << ": " << TransportFailureName(reply.failure);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.url;
  }
}

TEST(PageText, RedirectLocationCookiesAndStatus) {
  test::TrustedTestCa trustedCa;
  FakeServer server(FakeServer::Transport::Tls);
  server.Route("/moved", Reply::Redirect(301, "/new").AddHeader("Set-Cookie", "m=1; Path=/"));
  server.Route("/new", Reply::WithStatus(404, "gone"));
  CookieJar cookies("old=1");
  const WebReply moved = Page(server.Url("/moved"), &cookies, false);
  EXPECT_NE(moved.headers.find("\r\nLocation: /new"), std::string::npos) << moved.headers;
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(cookies.Text(), "m=1; old=1");
  EXPECT_EQ(moved.cookies, "m=1");
  EXPECT_TRUE(moved.headers.starts_with("HTTP/1.1 301"));
  EXPECT_EQ(server.Requests()[0].Header("Cookie"), "old=1");

  const WebReply followed = Page(server.Url("/moved"), &cookies);
  EXPECT_EQ(PageBodyText(followed.body), "gone");
  EXPECT_EQ(followed.status, 404);
  EXPECT_EQ(followed.headers.find("Location"), std::string::npos);
}

}  // namespace
}  // namespace ravo
