#include <gtest/gtest.h>

#include <chrono>

#include "text/Gbk.h"
#include "http/PageFetch.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "http/HttpTransport.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;
using Names = std::vector<std::string>;

// Serves the tests that need only a URL, the status text and a time limit; the other args keep
// their defaults.
std::string Fetch(const std::string& url, std::string* status = nullptr, int timeoutSeconds = 0) {
  PageFetchArgs args;
  args.url = url;
  args.statusOrError = status;
  args.timeoutSeconds = timeoutSeconds;
  return PageFetch(args);
}

TEST(PageFetch, PlainGetSendsTheDefaultHeaderTableInOrder) {
  FakeServer server;
  std::string status;
  Fetch(server.Url("/xianbao"), &status);
  ASSERT_EQ(server.RequestCount(), 1u);
  auto r = server.Requests()[0];
  EXPECT_EQ(r.HeaderNames(), (Names{"Host", "User-Agent", "Accept", "Accept-Encoding", "Accept-Language", "Cache-Control"}));
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  EXPECT_EQ(r.Header("Accept"), "text/html, application/xhtml+xml, */*");
  EXPECT_EQ(r.Header("Accept-Encoding"), "gbk, GB2312");
  EXPECT_EQ(r.Header("Accept-Language"), "zh-cn");
  EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(status, "200 OK");
}

TEST(PageFetch, BodyIsDecodedWithTheDeclaredCharset) {
  FakeServer server;
  const std::string text = "京东线报";
  const std::string utf8Page = "<html><head><meta charset=\"utf-8\"></head><body>" + text + "</body></html>";
  const std::string gbkPage = Utf8ToGbk("<meta http-equiv=Content-Type content=\"text/html; charset=gb2312\">" + text);
  // The 1100 spaces push the meta tag past byte 1024, so these UTF-8 bytes are read as GBK and the
  // expected text below is the garbled GbkToUtf8(lateMeta).
  const std::string lateMeta = std::string(1100, ' ') + "<meta charset=utf-8>" + text;
  server.Route("/utf8", Reply::Ok(utf8Page));
  server.Route("/gbk", Reply::Ok(gbkPage));
  // No charset is declared here, yet the GBK bytes must come back as UTF-8: GBK is the fallback.
  server.Route("/json", Reply::Ok(Utf8ToGbk("[{\"title\":\"" + text + "\"}]")));
  server.Route("/late", Reply::Ok(lateMeta));
  server.Route("/nul", Reply::Ok(std::string("ab\0cd", 5)));

  EXPECT_EQ(Fetch(server.Url("/utf8")), utf8Page);
  EXPECT_EQ(Fetch(server.Url("/gbk")), GbkToUtf8(gbkPage));
  // The check above uses GbkToUtf8 for its own expected value, so this one makes sure the text
  // really survived.
  EXPECT_NE(Fetch(server.Url("/gbk")).find(text), std::string::npos);
  EXPECT_EQ(Fetch(server.Url("/json")), "[{\"title\":\"" + text + "\"}]");
  EXPECT_EQ(Fetch(server.Url("/late")), GbkToUtf8(lateMeta)) << "a meta tag after 1024 bytes is not seen";

  // The returned text ends at the first NUL, while bodyBytes receives all 5 raw bytes.
  PageFetchArgs args;
  args.url = server.Url("/nul");
  std::string bytes;
  args.bodyBytes = &bytes;
  EXPECT_EQ(PageFetch(args), "ab");
  EXPECT_EQ(bytes, std::string("ab\0cd", 5));
}

TEST(PageFetch, EveryFailureHasItsNumberedText) {
  FakeServer server;
  server.Route("/stall", Reply::Stall());
  // The reset comes partway through a 5000-byte reply, so the call fails while reading (713) and
  // not while waiting (712).
  server.Route("/cut", Reply::Ok(std::string(5000, 'x')).ResetAfter(100));
  FakeServer untrusted(FakeServer::Transport::TlsUntrustedCa);
  struct Case {
    std::string url;
    const char* error;
  };
  const Case cases[] = {
      {"127.0.0.1/no-scheme", "701 解析URL地址失败!"},
      {"ftp://127.0.0.1/file", "701 解析URL地址失败!"},
      {"http://127.0.0.1:" + std::to_string(FakeServer::UnusedPort()) + "/", "711 发送请求失败!"},
      {untrusted.Url("/"), "711 发送请求失败!"},
      {server.Url("/stall"), "712 服务器未响应!"},
      {server.Url("/cut"), "713 读取数据失败!"},
  };
  for (const Case& c : cases) {
    // A starting text that no case expects, so a failure that forgets to write the status is
    // caught.
    std::string status = "unchanged";
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Fetch(c.url, &status, 1), "") << c.url;
    EXPECT_EQ(status, c.error) << c.url;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << c.url;
  }
}

TEST(PageFetch, RedirectLocationCookiesAndStatusText) {
  FakeServer server;
  server.Route("/moved", Reply::Redirect(301, "/new").AddHeader("Set-Cookie", "m=1; Path=/"));
  server.Route("/new", Reply::WithStatus(404, "gone"));
  PageFetchArgs args;
  args.url = server.Url("/moved");
  std::string location, status, received, replyHeaders;
  std::string cookies = "old=1";
  args.location = &location;
  args.statusOrError = &status;
  args.cookies = &cookies;
  args.receivedCookies = &received;
  args.responseHeaders = &replyHeaders;
  args.noRedirect = true;
  PageFetch(args);
  EXPECT_EQ(location, "/new");
  EXPECT_EQ(status, "301 Moved Permanently");
  // The new pair goes in front of the older one, and receivedCookies gets this merged text too,
  // not just m=1.
  EXPECT_EQ(cookies, "m=1; old=1");
  EXPECT_EQ(received, "m=1; old=1");
  EXPECT_TRUE(replyHeaders.starts_with("HTTP/1.1 301"));
  EXPECT_EQ(server.Requests()[0].Header("Cookie"), "old=1");

  args.noRedirect = false;
  // Cleared so that the last check does not see the "/new" left by the first call.
  location.clear();
  EXPECT_EQ(PageFetch(args), "gone");
  EXPECT_EQ(status, "404 Not Found");
  EXPECT_EQ(location, "");
}

}  // namespace
}  // namespace ravo
