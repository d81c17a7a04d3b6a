// An offer's picture against a fake image host: the store's reply names its address, so only the
// image host is asked, and what comes back is the picture's bytes untouched.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "http/HostRoles.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "trials/TrialApi.h"

namespace ravo {
namespace {

class TrialThumbnailTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hosts.Set(HostRole::ImageHost, images.HostPort())); }

  test::TrustedTestCa trustedCa;
  test::FakeServer images{test::FakeServer::Transport::Tls};
  HostRoles hosts;
};

TEST_F(TrialThumbnailTest, ThePictureComesBackByteForByteWithoutTheSession) {
  // A picture is binary: a NUL, bytes that are no UTF-8 and a lone CR must all survive.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe", 18);
  images.Route("/n1/jfs/t1/a.png", test::Reply::Ok(png).AddHeader("Content-Type", "image/png"));
  EXPECT_EQ(FetchTrialThumbnail(hosts, images.Url("/n1/jfs/t1/a.png")), png);
  ASSERT_EQ(images.Requests().size(), 1u);
  EXPECT_EQ(images.Requests()[0].Path(), "/n1/jfs/t1/a.png");
  EXPECT_FALSE(images.Requests()[0].Header("Cookie").has_value());
}

TEST_F(TrialThumbnailTest, AnAddressOffTheImageHostIsNotAsked) {
  images.SetHandler([](const test::RecordedRequest&) { return test::Reply::Ok("picture"); });
  const std::string path = "/a.png";
  const std::string cases[] = {
      "http://" + images.HostPort() + path,                         // in the clear
      "https://localhost:" + std::to_string(images.Port()) + path,  // the same server, another name
      "https://evil.test@" + images.HostPort() + ".evil.test" + path,
      "//" + images.HostPort() + path,
      "",
  };
  for (const std::string& url : cases) EXPECT_EQ(FetchTrialThumbnail(hosts, url), "") << url;
  EXPECT_EQ(images.Requests().size(), 0u);
}

TEST_F(TrialThumbnailTest, AFailedOrCancelledRequestGivesNoBytes) {
  // A reply that breaks off within its body is no picture, though part of it arrived.
  images.Enqueue(test::Reply::Ok(std::string(4096, 'p')).ResetAfter(1024));
  EXPECT_EQ(FetchTrialThumbnail(hosts, images.Url("/cut.png")), "");

  images.SetHandler([](const test::RecordedRequest&) { return test::Reply::Ok("picture"); });
  const std::atomic<bool> closing{true};
  const size_t asked = images.Requests().size();
  EXPECT_EQ(FetchTrialThumbnail(hosts, images.Url("/late.png"), &closing), "");
  EXPECT_EQ(images.Requests().size(), asked);
}

}  // namespace
}  // namespace ravo
