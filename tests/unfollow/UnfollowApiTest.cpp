// Unfollowing every followed shop against a fake store: the id list over categories, batches of 30
// and the count of shops actually unfollowed.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "text/Encoding.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "session/StoreSession.h"
#include "support/FakePauseClock.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "unfollow/UnfollowApi.h"
#include "unfollow/UnfollowRun.h"

namespace ravo {
namespace {

using test::Reply;

// "first,first+1,...", count ids.
std::string Ids(int first, int count) {
  std::vector<std::string> ids;
  // The range is half-open, so Ids(31, 30) gives 31 to 60 and a following batch starts at 61. A
  // count of 0 gives no ids at all.
  for (int i = first; i < first + count; ++i) ids.push_back(std::to_string(i));
  return JoinTexts(ids, ",");
}

class UnfollowApiTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    roles.Set(HostRole::FollowHost, server.HostPort());
    session = std::make_unique<StoreSession>(roles);
    session->Cookies().Merge("pt_key=k1");
  }

  // Returns the request bodies in the order the server recorded them, checking method, target and
  // cookie on the way. It expects nothing but batch requests, so a test that also fetches the
  // follow list on this server would fail the target check.
  std::vector<std::string> SentBatches() const {
    std::vector<std::string> batches;
    for (const auto& request : server.Requests()) {
      EXPECT_EQ("POST", request.method);
      EXPECT_EQ("/follow/vender/batchUnfollow.do", request.target);
      EXPECT_EQ("pt_key=k1", request.Header("Cookie").value_or(""));
      batches.push_back(request.body);
    }
    return batches;
  }

  // Members are destroyed in reverse order, so the session goes before the roles and server it was
  // set up with.
  test::FakeServer server{test::FakeServer::Transport::Tls};
  HostRoles roles;
  std::unique_ptr<StoreSession> session;
};

TEST_F(UnfollowApiTest, FollowListsOfAllCategoriesAreJoined) {
  server.Enqueue(Reply::Ok(
      R"({"data":[{"categoryName":"a","entityIdSet":[1,2]},{"categoryName":"b","entityIdSet":[3]}]})"));
  EXPECT_EQ("1,2,3", ListFollowedShops(*session).ids);
  auto request = server.Requests().back();
  EXPECT_EQ("/follow/vender/qryCategories.do", request.Path());
  EXPECT_NE(std::string::npos, request.target.find("?qryKey=&_="));
  EXPECT_EQ("pt_key=k1", request.Header("Cookie").value_or(""));

  server.Enqueue(Reply::Ok(R"({"data":[{"entityIdSet":[]}]})"));
  EXPECT_EQ("", ListFollowedShops(*session).ids);
}

TEST_F(UnfollowApiTest, OnlyTheStoresAnswerWithoutAListMeansNothingFollowed) {
  struct Case {
    Reply reply;
    std::optional<std::string> ids;
  };
  const Case cases[] = {
      {Reply::Ok(R"({"data":[]})"), std::string(kNoFollowedShops)},
      // No answer, or not the store's JSON: nothing is known of what the account follows.
      {Reply::Ok(""), std::nullopt},
      {Reply::Ok("<html>请登录</html>"), std::nullopt},
      {Reply::WithStatus(500, R"({"entityIdSet":[1]})"), std::nullopt},
      {Reply::Ok(R"({"data":[{"entityIdSet":[1,2)"), std::nullopt},
      {Reply::Reset(), std::nullopt},
  };
  for (const Case& c : cases) {
    server.Enqueue(c.reply);
    EXPECT_EQ(c.ids, ListFollowedShops(*session).ids) << c.reply.body;
  }
}

TEST_F(UnfollowApiTest, IdsGoOutInBatchesOfThirty) {
  struct Case {
    std::string ids;
    std::vector<std::string> batches;
    int count;
  };
  // In the last case the entries are 1, an empty one and 3 to 31, which makes 31. The first batch
  // takes 30 of them, up to id 30, and leaves 31 for the second.
  std::vector<Case> cases = {
      {Ids(1, 30), {Ids(1, 30)}, 30},
      {Ids(1, 31), {Ids(1, 30), "31"}, 31},
      {Ids(1, 60), {Ids(1, 30), Ids(31, 30)}, 60},
      {Ids(1, 61), {Ids(1, 30), Ids(31, 30), "61"}, 61},
      {"1,2,3", {"1,2,3"}, 3},
      // An empty list still makes its one request, unfollowing nothing.
      {"", {""}, 0},
      // A comma at the very end adds no id; an empty one between commas counts.
      {Ids(1, 31) + ",", {Ids(1, 30), "31"}, 31},
      {"1,," + Ids(3, 29), {"1,," + Ids(3, 28), "31"}, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ids);
    // A fresh server per case keeps the recorded requests of one case out of the next one's
    // comparison.
    test::FakeServer batchServer(test::FakeServer::Transport::Tls);
    HostRoles batchRoles;
    batchRoles.Set(HostRole::FollowHost, batchServer.HostPort());
    // The handler gives the same answer however many requests come, so a wrong split shows up in
    // the comparison of bodies below.
    batchServer.SetHandler([](const test::RecordedRequest&) { return Reply::Ok(R"({"success":true})"); });
    StoreSession batchSession(batchRoles);
    UnfollowCount count = UnfollowInBatches(batchSession, c.ids);
    EXPECT_EQ(c.count, count.unfollowed);
    EXPECT_EQ(0, count.failed);
    std::vector<std::string> expected;
    for (const auto& batch : c.batches) expected.push_back("venderIds=" + batch);
    std::vector<std::string> sent;
    for (const auto& request : batchServer.Requests()) sent.push_back(request.body);
    EXPECT_EQ(expected, sent);
  }
}

TEST_F(UnfollowApiTest, OnlyABatchTheStoreTookIsCounted) {
  struct Case {
    Reply reply;
    bool taken;
  };
  const Case cases[] = {
      {Reply::Ok(R"({"success":true})"), true},
      {Reply::Ok("{}"), true},
      {Reply::Ok(R"({"success":false,"msg":"busy"})"), false},
      {Reply::Ok("<html>请登录</html>"), false},
      {Reply::Ok(""), false},
      {Reply::WithStatus(503, R"({"success":true})"), false},
  };
  for (const Case& c : cases) {
    server.Enqueue(c.reply);
    EXPECT_EQ(c.taken, BatchUnfollow(*session, "1,2").taken) << c.reply.status << " " << c.reply.body;
  }
}

TEST_F(UnfollowApiTest, IdsAreEncodedAsFormValuesBetweenLiteralCommas) {
  server.Enqueue(Reply::Ok("{}"));
  EXPECT_EQ(5, UnfollowInBatches(*session, "1,a&b=c,%,x y,店").unfollowed);
  EXPECT_EQ((std::vector<std::string>{"venderIds=1,a%26b%3Dc,%25,x%20y," + UrlEncode("店", true, true)}), SentBatches());
}

TEST_F(UnfollowApiTest, BatchWithoutReplyIsNotCounted) {
  // The reset comes on a fresh connection, so it is not taken for a stale kept-alive one.
  server.Enqueue(Reply::Ok("{}").CloseAfter());
  server.Enqueue(Reply::Reset());
  server.Enqueue(Reply::Ok("{}"));
  // The 61 ids go out as 30, 30 and 1. The reset loses the middle batch but does not stop the run,
  // so 30 + 1 = 31 are unfollowed and 30 failed. The bodies below also show that the lost batch is
  // sent once and not repeated.
  UnfollowCount count = UnfollowInBatches(*session, Ids(1, 61));
  EXPECT_EQ(31, count.unfollowed);
  EXPECT_EQ(30, count.failed);
  EXPECT_EQ((std::vector<std::string>{"venderIds=" + Ids(1, 30), "venderIds=" + Ids(31, 30),
                                      "venderIds=61"}),
            SentBatches());
}

TEST_F(UnfollowApiTest, UnfollowAllTellsWhatTheStoreAnswered) {
  struct Case {
    std::vector<Reply> replies;  // the follow list, then each batch's answer
    std::string message;
  };
  const std::string ids61 = "{\"data\":[{\"entityIdSet\":[" + Ids(1, 61) + "]}]}";
  // The replies must stand in the order of the requests. The last two cases queue only the list
  // reply, because no batch should follow when there is nothing to unfollow or the list could not
  // be read.
  const Case cases[] = {
      {{Reply::Ok(R"({"data":[{"entityIdSet":[1,2]},{"entityIdSet":[3]}]})"), Reply::Ok("{}")},
       "本次共取消3家店铺关注"},
      {{Reply::Ok(ids61).CloseAfter(), Reply::Ok("{}").CloseAfter(), Reply::Reset(), Reply::Ok("{}")},
       "本次共取消31家店铺关注，另有30家店铺未能取消，请稍后再试"},
      {{Reply::Ok(R"({"data":[]})")}, kNothingFollowedMessage},
      {{Reply::Ok("<html>请登录</html>")}, kFollowListFailedMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    for (const Reply& reply : c.replies) server.Enqueue(reply);
    EXPECT_EQ(c.message, UnfollowAllShops(*session));
  }
}

// A throttled follow list is asked for again; a throttled batch is not sent again, and the fifth in a
// row leaves the later batches unsent.
TEST_F(UnfollowApiTest, AThrottlingStoreIsPausedForAndStopsTheBatches) {
  const std::string ids181 = "{\"data\":[{\"entityIdSet\":[" + Ids(1, 181) + "]}]}";
  server.Enqueue(Reply::WithStatus(429));
  server.Enqueue(Reply::Ok(R"({"msg":"请求过于频繁，请稍后再试"})"));
  server.Enqueue(Reply::Ok(ids181));
  for (int batch = 0; batch < 7; ++batch) server.Enqueue(Reply::WithStatus(503));
  test::FakePauseClock pauses;
  EXPECT_EQ("京东暂时限制了请求，已暂停：完成 150/181，稍后再试", UnfollowAllShops(*session, {}, &pauses));
  std::vector<std::string> batches;
  for (const auto& request : server.Requests())
    if (request.method == "POST") batches.push_back(request.body);
  EXPECT_EQ((std::vector<std::string>{"venderIds=" + Ids(1, 30), "venderIds=" + Ids(31, 30), "venderIds=" + Ids(61, 30),
                                      "venderIds=" + Ids(91, 30), "venderIds=" + Ids(121, 30)}),
            batches);
  EXPECT_EQ(8u, server.Requests().size()) << "three list requests, five batches";
  // Two for the list; the answered list ends that run, so the batches start from the first length.
  ASSERT_EQ(6u, pauses.Pauses().size());
  EXPECT_LE(pauses.Pauses()[2], std::chrono::seconds(36));
}

// An empty element keeps its place between two separators, which the batch test relies on when it
// expects "1,," to survive splitting and joining.
TEST(JoinTextsTest, SeparatorOnlyBetweenNeighbours) {
  EXPECT_EQ("", JoinTexts({}, ","));
  EXPECT_EQ("a", JoinTexts({"a"}, ","));
  EXPECT_EQ("a,,b", JoinTexts({"a", "", "b"}, ","));
}

}  // namespace
}  // namespace ravo
