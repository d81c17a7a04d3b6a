// The deals feed without a window: how the feed's array becomes rows, what a failed or unreadable
// feed gives, both encodings of the feed, and the long-lived thread that fetches it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "deals/DealsFeed.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/ScopedTimeZone.h"
#include "support/TestCertificates.h"

namespace ravo {

void PrintTo(const DealRow& row, std::ostream* out) {
  *out << "{" << row.title << ", " << row.published << ", " << DealSourceName(row.source) << "}";
}

namespace {

using namespace std::chrono_literals;

constexpr char kFeedPath[] = "/extend/cron/xianbao/soft_xianbao.php";

TEST(ParseDeals, SourceDatelineAndMissingMembers) {
  test::ScopedTimeZone zone("CST-8");
  struct Case {
    const char* deal;
    DealRow row;
  };
  const Case cases[] = {
      {R"({"title":"A","dateline":1550000000,"source":"1"})", {"A", "2019-2-13 03:33:20", DealSource::Forum}},
      {R"({"title":"B","dateline":"1550000000","source":"1"})", {"B", "2019-2-13 03:33:20", DealSource::Forum}},
      {R"({"title":"C","dateline":1550000000,"source":2})", {"C", "2019-2-13 03:33:20", DealSource::Weibo}},
      {R"({"title":"D","dateline":1550000000,"source":"2"})", {"D", "2019-2-13 03:33:20", DealSource::Weibo}},
      {R"({"title":"E","dateline":1550000000})", {"E", "2019-2-13 03:33:20", DealSource::Weibo}},
      {R"({"title":"F","dateline":1550000000,"source":" 1"})", {"F", "2019-2-13 03:33:20", DealSource::Weibo}},
      {R"({"dateline":"x"})", {"", "1970-1-1 08:00:00", DealSource::Weibo}},
      {R"({"title":"<b>G</b>","dateline":0})", {"<b>G</b>", "1970-1-1 08:00:00", DealSource::Weibo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deal);
    EXPECT_EQ(std::vector<DealRow>{c.row}, ParseDeals(std::string("[") + c.deal + "]"));
  }
  EXPECT_EQ(std::string("赚客吧"), DealSourceName(DealSource::Forum));
  EXPECT_EQ(std::string("微博"), DealSourceName(DealSource::Weibo));
  // An object instead of an array: one row per member, as the paths find nothing.
  EXPECT_EQ((std::vector<DealRow>(2, {"", "1970-1-1 08:00:00", DealSource::Weibo})), ParseDeals(R"({"a":1,"b":[]})"));
}

// A huge feed adds a bounded number of rows, and a huge title is cut between characters.
TEST(ParseDeals, OneRefreshAddsABoundedAmount) {
  std::string feed = "[";
  for (size_t i = 0; i < kMaxDealsPerRefresh + 100; ++i) feed += std::string(i ? "," : "") + R"({"title":"t)" + std::to_string(i) + "\"}";
  feed += "]";
  const std::vector<DealRow> rows = ParseDeals(feed);
  ASSERT_EQ(kMaxDealsPerRefresh, rows.size());
  EXPECT_EQ("t0", rows.front().title);
  EXPECT_EQ("t" + std::to_string(kMaxDealsPerRefresh - 1), rows.back().title);

  std::string title;
  while (title.size() < 3 * kMaxDealTitleBytes) title += "京";  // three bytes each
  const std::vector<DealRow> one = ParseDeals(R"([{"title":"x)" + title + "\"}]");
  ASSERT_EQ(1u, one.size());
  EXPECT_LE(one[0].title.size(), kMaxDealTitleBytes);
  EXPECT_GT(one[0].title.size(), kMaxDealTitleBytes - 3);
  EXPECT_EQ(0u, (one[0].title.size() - 1) % 3) << "cut inside a character";
}

class DealsFetchTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    ASSERT_TRUE(hosts.Set(HostRole::PublisherSiteHost, server.HostPort()));
  }

  test::ScopedTimeZone zone{"CST-8"};
  test::FakeServer server{test::FakeServer::Transport::Tls};
  HostRoles hosts;
};

TEST_F(DealsFetchTest, EmptyUnreadableOrFailedFeedsGiveNoRows) {
  server.Route(kFeedPath, test::Reply::Ok(R"([{"title":"A","dateline":1550000000,"source":"1"}])"));
  ASSERT_EQ(1u, FetchDeals(hosts).size());
  EXPECT_EQ("GET", server.Requests()[0].method);
  for (test::Reply reply : {test::Reply::Ok("[]"), test::Reply::Ok("<html>busy</html>"), test::Reply::Ok(""),
                            test::Reply::WithStatus(500, "oops"), test::Reply::Reset()}) {
    SCOPED_TRACE(reply.body);
    server.Route(kFeedPath, reply);
    EXPECT_TRUE(FetchDeals(hosts).empty());
  }
}

TEST_F(DealsFetchTest, FeedDeclaredAsUtf8AndFeedSentAsGbkGiveTheSameCharacters) {
  const std::string title = "京东好价：满199减100";
  const std::string utf8Feed = R"([{"title":")" + title + R"(","dateline":1550000000,"tag":"<meta charset=utf-8>"}])";
  const std::string gbkFeed = Utf8ToGbk(R"([{"title":")" + title + R"(","dateline":1550000000}])");
  ASSERT_NE(gbkFeed.find("\xbe\xa9"), std::string::npos);  // 京 in GBK: the bytes really differ
  for (const std::string& feed : {utf8Feed, gbkFeed}) {
    server.Route(kFeedPath, test::Reply::Ok(feed));
    const std::vector<DealRow> rows = FetchDeals(hosts);
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(title, rows[0].title);
  }
}

// Answers of the loop, gathered on its thread.
class Answers {
 public:
  DealsFeedLoop::Answer Take() {
    return [this](std::vector<DealRow> rows) {
      {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(rows));
      }
      arrived_.notify_all();
    };
  }
  // The nth answer (from 1) once it has come.
  std::optional<std::vector<DealRow>> Await(size_t n) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, 10s, [&] { return answers_.size() >= n; })) return std::nullopt;
    return answers_[n - 1];
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::vector<DealRow>> answers_;
};

TEST_F(DealsFetchTest, TheLoopKeepsOneConnectionAndServesOneFetchAtATime) {
  server.Route(kFeedPath, test::Reply::Ok(R"([{"title":"A","dateline":0}])"));
  DealsFeedLoop loop;
  std::thread serving([&] { loop.Serve(); });
  Answers answers;
  ASSERT_TRUE(loop.Request(hosts, answers.Take()));
  ASSERT_TRUE(answers.Await(1));
  EXPECT_EQ(1u, answers.Await(1)->size());

  // A request while one is under way is refused; the one under way is answered.
  server.Route(kFeedPath, test::Reply::Ok(R"([{"title":"B","dateline":0},{"title":"C","dateline":0}])")
                              .Delayed(300ms));
  ASSERT_TRUE(loop.Request(hosts, answers.Take()));
  EXPECT_FALSE(loop.Request(hosts, answers.Take()));
  ASSERT_TRUE(answers.Await(2));
  EXPECT_EQ(2u, answers.Await(2)->size());
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(2u, answers.Count());

  // The second fetch came over the first one's connection.
  const std::vector<test::RecordedRequest> requests = server.Requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(requests[0].connectionId, requests[1].connectionId);
  EXPECT_EQ(1, server.ConnectionCount());

  loop.Stop();
  serving.join();
  EXPECT_FALSE(loop.Request(hosts, answers.Take())) << "a stopped loop takes no more requests";
}

TEST_F(DealsFetchTest, StoppingWithTheCancelFlagEndsAStalledFetchAtOnce) {
  server.Route(kFeedPath, test::Reply::Stall());
  std::atomic<bool> cancel{false};
  DealsFeedLoop loop(&cancel);
  std::thread serving([&] { loop.Serve(); });
  Answers answers;
  ASSERT_TRUE(loop.Request(hosts, answers.Take()));
  ASSERT_TRUE(server.WaitForRequests(1, 10s));
  const auto start = std::chrono::steady_clock::now();
  cancel = true;
  loop.Stop();
  serving.join();
  // A stalled request sees its cancel flag within the transport's 50 ms look at it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  // The fetch under way is still answered, with nothing.
  ASSERT_EQ(1u, answers.Count());
  EXPECT_TRUE(answers.Await(1)->empty());
}

}  // namespace
}  // namespace ravo
