#include <gtest/gtest.h>

#include <string>

#include "http/WebRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using test::FakeServer;
using test::Reply;

class WebRequestTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;
};

// The reply names its final response's header block and the cookies its own hops set, also when
// no jar takes them and when the status is an error.
TEST_F(WebRequestTest, TheReplyCarriesTheFinalHeadersAndTheOwnHopsCookies) {
  FakeServer server(FakeServer::Transport::Tls);
  FakeServer foreign(FakeServer::Transport::Tls);
  foreign.Route("/far", Reply::Ok("far").AddHeader("Set-Cookie", "far=1"));
  server.Route("/hop", Reply::Redirect(302, "/end").AddHeader("Set-Cookie", "h=1; Path=/"));
  server.Route("/end", Reply::WithStatus(404, "gone").AddHeader("Set-Cookie", "e=2").AddHeader("X-Mark", "m"));
  server.Route("/away", Reply::Redirect(302, "https://127.0.0.1:" + std::to_string(foreign.Port()) + "/far")
                            .AddHeader("Set-Cookie", "a=3"));
  const std::string base = "https://localhost:" + std::to_string(server.Port());

  const WebReply plain = Fetch({.url = base + "/hop"});
  EXPECT_TRUE(plain.ok());
  EXPECT_EQ(404, plain.status);
  EXPECT_EQ("gone", plain.body);
  EXPECT_EQ(0u, plain.headers.rfind("HTTP/1.1 404", 0)) << plain.headers;
  EXPECT_NE(std::string::npos, plain.headers.find("\r\nX-Mark: m"));
  EXPECT_EQ(std::string::npos, plain.headers.find("Location")) << "only the final response's block";
  EXPECT_EQ("h=1; e=2", plain.cookies);

  CookieJar jar(HostScope({"localhost"}), "s=0");
  const WebReply withJar = Fetch({.url = base + "/away", .cookies = &jar});
  EXPECT_EQ("far", withJar.body);
  EXPECT_EQ("a=3", withJar.cookies) << "a foreign hop's cookie is neither reported nor kept";
  EXPECT_EQ("a=3; s=0", jar.Text());
  EXPECT_FALSE(foreign.Requests().back().Header("Cookie").has_value());

  const WebReply unfollowed = Fetch({.url = base + "/hop", .followRedirects = false});
  EXPECT_EQ(302, unfollowed.status);
  EXPECT_EQ("h=1", unfollowed.cookies);
  EXPECT_EQ(1u, foreign.RequestCount());
}

}  // namespace
}  // namespace ravo
