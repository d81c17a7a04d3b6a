// The requests that change something for the person (a draw, an unfollow batch, an application and
// its follows, a publisher report) go out at most once: a kept-alive connection that dies under one
// of them must not make the library send a second copy, and the call counts as failed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gifts/GiftApi.h"
#include "http/HttpTransport.h"
#include "publisher/PublisherService.h"
#include "http/WebRequest.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "trials/TrialApi.h"
#include "unfollow/UnfollowApi.h"

namespace ravo {
namespace {

using test::FakeServer;
using test::Reply;

class StateChangingRequestsTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    HostRoles hosts;
    for (size_t i = 0; i < kHostRoleCount; ++i) ASSERT_TRUE(hosts.Set(static_cast<HostRole>(i), store.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, publisher.HostPort()));
    session = std::make_shared<StoreSession>(hosts);
    session->Cookies().Merge("pt_key=k");
    // Whatever is answered, is answered with every success marker: a second copy would succeed.
    for (FakeServer* server : {&store, &publisher})
      server->SetHandler([](const test::RecordedRequest&) { return Reply::Ok("领取成功 申请成功 success"); });
  }

  static size_t Count(const FakeServer& server, const std::string& path) {
    size_t n = 0;
    for (const test::RecordedRequest& r : server.Requests()) n += r.Path() == path;
    return n;
  }

  FakeServer store{FakeServer::Transport::Tls};
  FakeServer publisher;
  std::shared_ptr<StoreSession> session;
};

TEST_F(StateChangingRequestsTest, AreSentOnceAndFailWhenTheirConnectionDies) {
  struct Case {
    const char* name;
    bool toPublisher;
    std::vector<std::string> paths;  // the requests the call makes, each dropped unanswered
    std::function<bool(StoreSession&)> call;  // whether the call reports success
  };
  const Case cases[] = {
      {"gift draw", false, {"/shopGift/drawShopGiftInfo"},
       [](StoreSession& s) { return DrawShopGift(s, "1000", "7", "token").result == GiftDrawResult::Drawn; }},
      {"unfollow batch", false, {"/follow/vender/batchUnfollow.do"},
       [](StoreSession& s) { return BatchUnfollow(s, "1,2,3").taken; }},
      {"shop follow and trial application", false, {"/rpc/shardVender/follow", "/migrate/apply"},
       [](StoreSession& s) { return ApplyTrial(s, "101", "301").outcome != TrialApplyOutcome::Failed; }},
      {"product follow", false, {"/product/followProduct.action"},
       [](StoreSession& s) {
         FollowProduct(s, "201");
         return false;  // its reply is not looked at
       }},
      {"publisher report", true, {"/jingdong/get.php"},
       [](StoreSession& s) { return !PublisherAdd(s.Hosts(), 0, "1000", "京豆").empty(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer& server = c.toPublisher ? publisher : store;
    // A connection kept alive by an ordinary request, then each request of the call read and
    // dropped without a reply, as a server closing an idle connection just then does.
    ASSERT_EQ("领取成功 申请成功 success", Fetch({.url = server.Url("/warm")}).body);
    for (size_t i = 0; i < c.paths.size(); ++i) server.Enqueue(Reply::Reset());
    EXPECT_FALSE(c.call(*session));
    for (const std::string& path : c.paths) EXPECT_EQ(1u, Count(server, path)) << path;
  }
}

}  // namespace
}  // namespace ravo
