// The window fixture trusts the test CA for its own life: a set-up that stops at a failed
// assertion leaves the tests after it with the system's store, as they expect.
#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/qt/WindowTest.h"

namespace ravo {
namespace {

// A fresh server for each question, so that no kept-alive connection answers for an earlier trust.
TransportFailure FetchFromNewServer() {
  test::FakeServer server(test::FakeServer::Transport::Tls);
  TransportRequest request;
  request.url = server.Url("/");
  return PerformRequest(request).failure;
}

class StopsInSetUp : public test::WindowTest {
 public:
  void SetUp() override {
    ASSERT_EQ(FetchFromNewServer(), TransportFailure::None) << "the CA is trusted while the fixture lives";
    ASSERT_TRUE(false) << "set-up stopped";
  }
  void TearDown() override { WindowTest::TearDown(); }
  void TestBody() override {}
};

// The fixture's life as the test runner leads it after a fatal set-up failure: no body, then the
// tear-down and the fixture's end.
void RunFixtureThatStopsInSetUp() {
  StopsInSetUp fixture;
  fixture.SetUp();
  fixture.TearDown();
}

TEST(WindowFixture, TrustsTheTestCaForItsLifeOnlyAlsoWhenItsSetUpStops) {
  EXPECT_FATAL_FAILURE(RunFixtureThatStopsInSetUp(), "set-up stopped");
  EXPECT_EQ(FetchFromNewServer(), TransportFailure::NotSent);
}

}  // namespace
}  // namespace ravo
