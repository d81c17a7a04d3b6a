#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "http/HttpTransport.h"
#include "support/FakeServer.h"

namespace ravo::test {
namespace {

// A fresh server for each question, so that no kept-alive connection answers for an earlier trust.
TransportFailure FetchFromNewServer() {
  FakeServer server(FakeServer::Transport::Tls);
  TransportRequest request;
  request.url = server.Url("/");
  return PerformRequest(request).failure;
}

// A fixture's set-up that stops at a failed assertion after trusting the CA.
void TrustThenFail() {
  TrustedTestCa ca;
  ASSERT_EQ(FetchFromNewServer(), TransportFailure::None);
  ASSERT_TRUE(false) << "set-up stopped";
}

TEST(TrustedTestCa, TrustsTheCaForItsLifeOnlyAlsoWhenItsScopeStopsEarly) {
  EXPECT_EQ(FetchFromNewServer(), TransportFailure::NotSent);
  {
    TrustedTestCa ca;
    EXPECT_EQ(FetchFromNewServer(), TransportFailure::None);
  }
  EXPECT_EQ(FetchFromNewServer(), TransportFailure::NotSent);

  EXPECT_FATAL_FAILURE(TrustThenFail(), "set-up stopped");
  EXPECT_EQ(FetchFromNewServer(), TransportFailure::NotSent);

  try {
    TrustedTestCa ca;
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(FetchFromNewServer(), TransportFailure::NotSent);
}

}  // namespace
}  // namespace ravo::test
