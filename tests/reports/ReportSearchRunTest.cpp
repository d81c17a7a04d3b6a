// The trial report search without a window: pages until a reply without "success", the keyword
// read anew for every page, stop between pages and closing within a page, and how a reply becomes
// the rows of a page.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/TimeText.h"
#include "text/Encoding.h"
#include "publisher/PublisherService.h"
#include "reports/ReportSearch.h"
#include "reports/ReportSearchRun.h"
#include "session/RunControl.h"
#include "support/FakeReportPublisher.h"
#include "support/RecordingSink.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::RecordingSink;

// Waits for a condition another thread makes true.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  // The steady clock does not jump when the system time is set, so the limit holds.
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is looked at before the time, so one that is already true succeeds even with a
  // limit of zero. On a timeout the result is false, and the caller decides what that means.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Points the publisher host at a local fake server and gives the two link hosts fixed names, so
// the URLs in the rows can be predicted. The keyword is held by shared pointer because the run
// reads it live, and a test may change it while the run is going.
class ReportSearchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, publisher.server.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::TryHost, "try.test"));
    ASSERT_TRUE(hosts.Set(HostRole::ItemHost, "item.test"));
  }

  // Works on the calling thread and returns only when the search has ended, so a test can look at
  // the sink right afterwards. A test that must act during a search calls this, or ReportSearchRun
  // itself, from a thread of its own.
  void Run(const std::string& typed, RecordingSink<ReportSearchPage>& into, const StopToken& stop = {}) {
    keyword->Set(typed);
    ReportSearchRun(hosts, ReportSearchInput{keyword}, stop, into);
  }
  void Run(const std::string& typed, const StopToken& stop = {}) { Run(typed, sink, stop); }
  // The rows of every page, in list order.
  std::vector<ReportRow> Rows() const {
    std::vector<ReportRow> rows;
    for (const ReportSearchPage& page : sink.Added()) rows.insert(rows.end(), page.data.rows.begin(), page.data.rows.end());
    return rows;
  }

  test::FakeReportPublisher publisher;
  HostRoles hosts;
  std::shared_ptr<LiveValue<std::string>> keyword = std::make_shared<LiveValue<std::string>>();
  RecordingSink<ReportSearchPage> sink;
};

TEST_F(ReportSearchRunTest, PagesComeInOrderUntilAReplyWithoutSuccessAndSendTheKeywordWithoutBlanks) {
  publisher.Enqueue(test::ReportPageReply(1, 10));
  publisher.Enqueue(test::ReportPageReply(11, 2, "7", "13"));
  publisher.Enqueue(R"({"status":"error"})");
  Run(" 手 机　壳");

  const std::vector<ReportSearchPage> pages = sink.Added();
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ(1, pages[0].page);
  EXPECT_EQ(2, pages[1].page);
  EXPECT_EQ("5", pages[0].data.totalPages);
  EXPECT_EQ("12", pages[0].data.total);
  EXPECT_EQ("7", pages[1].data.totalPages);
  EXPECT_EQ("13", pages[1].data.total);
  const std::vector<ReportRow> rows = Rows();
  ASSERT_EQ(12u, rows.size());
  EXPECT_EQ("商品1", rows[0].productName);
  EXPECT_EQ("商品11", rows[10].productName);
  EXPECT_EQ(TimestampToDateText("1550000000"), rows[10].published);
  EXPECT_EQ("https://try.test/report/op11.html", rows[10].reportUrl);
  EXPECT_EQ("https://item.test/111.html", rows[10].productUrl);
  EXPECT_TRUE(sink.Messages().empty());
  ASSERT_EQ(1, sink.FinishedCount());
  EXPECT_EQ(RunOutcome::End::Completed, sink.Outcome()->end);
  EXPECT_FALSE(sink.Outcome()->message) << "the starter's closing message";

  const std::vector<test::RecordedRequest> requests = publisher.server.Requests();
  ASSERT_EQ(3u, requests.size());
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string& body = requests[i].body;
    const std::string page = std::to_string(i + 1);
    EXPECT_EQ("POST", requests[i].method);
    EXPECT_EQ(page, test::FormField(body, "page"));
    EXPECT_EQ(UrlEncode("手机壳", true, true), test::FormField(body, "keyword"));
    // The whole body, sign included, is the one of the keyword without its blanks.
    EXPECT_EQ(ReportPageBody(page, "手机壳", test::FormField(body, "t")), body);
  }
}

TEST_F(ReportSearchRunTest, TheSearchEndsWithTheLastAnnouncedPage) {
  struct Case {
    const char* totalPages;
    size_t pages;  // asked for and shown
  };
  // Every reply says "success": only the announced count ends the search.
  const Case cases[] = {{"3", 3}, {"1", 1}, {"0", 1}, {"", 1}, {"x", 1}};
  // A count of 3 gives three requests and three pages. With 0, an empty text or x, the first page
  // is still shown and no second one is asked for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.totalPages);
    test::FakeReportPublisher endless;
    // The handler refers to the case of the current round, which is valid because the server is
    // created and destroyed within that round.
    endless.server.SetHandler([&c](const test::RecordedRequest&) {
      return test::Reply::Ok(test::ReportPageReply(1, 1, c.totalPages));
    });
    // Works on a copy, so the fixture's own server address stays as it was.
    HostRoles endlessHosts = hosts;
    ASSERT_TRUE(endlessHosts.Set(HostRole::PublisherApiHost, endless.server.HostPort()));
    RecordingSink<ReportSearchPage> pages;
    keyword->Set("手机");
    ReportSearchRun(endlessHosts, ReportSearchInput{keyword}, StopToken(), pages);
    EXPECT_EQ(c.pages, pages.Added().size());
    EXPECT_EQ(c.pages, endless.server.RequestCount());
    ASSERT_TRUE(pages.Outcome());
    EXPECT_EQ(RunOutcome::End::Completed, pages.Outcome()->end);
  }
}

TEST_F(ReportSearchRunTest, AFirstReplyWithoutSuccessEndsWithNoPage) {
  // The first reply has a row and announces nine pages, yet none of it may be used because its
  // status is not success. The second is an empty body, which must end the search in the same way.
  for (const char* reply : {R"({"status":"fail","totalpage":"9","total":9,"data":[{"skuName":"x"}]})", ""}) {
    SCOPED_TRACE(reply);
    // Hides the fixture's sink, so each reply is judged on results of its own.
    RecordingSink<ReportSearchPage> sink;
    publisher.Enqueue(reply);
    Run("手机", sink);
    EXPECT_TRUE(sink.Added().empty());
    EXPECT_TRUE(sink.Messages().empty());
    ASSERT_TRUE(sink.Outcome());
    EXPECT_EQ(RunOutcome::End::Completed, sink.Outcome()->end);
    EXPECT_FALSE(sink.Outcome()->message);
  }
  // One request per reply, so a failed first page is not tried again.
  EXPECT_EQ(2u, publisher.server.RequestCount());
}

TEST_F(ReportSearchRunTest, NoKeywordAsksForOneSendsNothingAndHasNoClosingMessage) {
  // The hint text of the input counts as no keyword, also when a blank stands inside it, since
  // blanks are removed before the comparison.
  for (const char* typed : {"", "  　", "输入搜索关键词", "输入 搜索关键词"}) {
    SCOPED_TRACE(typed);
    RecordingSink<ReportSearchPage> sink;
    Run(typed, sink);
    EXPECT_EQ(std::vector<std::string>{"请先输入关键词再进行搜索"}, sink.Messages());
    ASSERT_EQ(1, sink.FinishedCount());
    // An empty message is not the same as none. Without a message the starter shows its closing
    // text, while the empty one here keeps it from doing so.
    EXPECT_EQ(std::optional<std::string>(""), sink.Outcome()->message);
    EXPECT_TRUE(sink.Added().empty());
  }
  EXPECT_EQ(0u, publisher.server.RequestCount());
}

TEST_F(ReportSearchRunTest, AnEditedKeywordSteersTheNextPageAndAStopFinishesTheCurrentOne) {
  // Replies are held back until their page is released, which lets the test act at a known point
  // within each page.
  publisher.HoldPages();
  BusyFlag flag;
  const BusyFlag::Token token = flag.TryAcquire();
  keyword->Set("手机");
  std::thread run([&] { ReportSearchRun(hosts, ReportSearchInput{keyword}, StopToken(&flag, token, nullptr, nullptr), sink); });
  // The edit has to wait until the first request has arrived. Made any earlier, it could change
  // the keyword of page 1 and not only that of page 2.
  ASSERT_TRUE(WaitFor([&] { return publisher.Arrived() == 1; }));
  keyword->Set("耳 机");
  publisher.Release(1);
  ASSERT_TRUE(WaitFor([&] { return publisher.Arrived() == 2; }));
  // Stopped while page 2 is on its way: page 2 still lands, page 3 is never asked for.
  flag.RequestStop();
  publisher.Release(2);
  run.join();

  const std::vector<ReportSearchPage> pages = sink.Added();
  ASSERT_EQ(2u, pages.size());
  EXPECT_EQ(2, pages[1].page);
  EXPECT_EQ("99", pages[1].data.totalPages);
  // Two pages of ten rows each, so the page that was under way when the stop came is kept whole.
  EXPECT_EQ(20u, Rows().size());
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(RunOutcome::End::Stopped, sink.Outcome()->end);
  EXPECT_FALSE(sink.Outcome()->message) << "the closing message shows also after a stop";
  // Exactly two keywords were sent, the old one and then the edited one without its blank, which
  // also shows that no third request was made.
  EXPECT_EQ((std::vector<std::string>{UrlEncode("手机", true, true), UrlEncode("耳机", true, true)}),
            publisher.Fields("keyword"));
}

TEST_F(ReportSearchRunTest, ClosingEndsAPageThatNeverComesAtOnce) {
  publisher.server.Enqueue(test::Reply::Stall());
  auto life = std::make_shared<Lifetime>();
  BusyFlag flag;
  // The token carries the lifetime, and ending that reaches a request under way. The stop in the
  // previous test let its page finish.
  const StopToken stop(&flag, flag.TryAcquire(), nullptr, life);
  std::thread run([&] { Run("手机", stop); });
  // Waits until the server has the request, so that the end meets a request in flight and not a
  // run that has yet to begin.
  ASSERT_TRUE(publisher.server.WaitForRequests(1, 10s));
  const auto start = std::chrono::steady_clock::now();
  life->End();
  run.join();
  // A stalled request sees its cancel flag within the transport's 50 ms look at it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
  EXPECT_TRUE(sink.Added().empty());
  ASSERT_EQ(1, sink.FinishedCount());
  EXPECT_EQ(RunOutcome::End::Stopped, sink.Outcome()->end);
}

TEST(ParseReportPage, AReportWithMissingOrOddFieldsStillGetsItsRow) {
  HostRoles hosts;
  ASSERT_TRUE(hosts.Set(HostRole::TryHost, "try.test"));
  ASSERT_TRUE(hosts.Set(HostRole::ItemHost, "item.test"));
  const ReportPageData page = ParseReportPage(
      R"({"status":"success","totalpage":3,"data":[{},{"operator":"../x?y","skuId":"12 3","skuName":"<b>n</b>"}]})", hosts);
  EXPECT_EQ("3", page.totalPages);
  EXPECT_EQ("", page.total);
  ASSERT_EQ(2u, page.rows.size());
  EXPECT_EQ("", page.rows[0].productName);
  EXPECT_EQ(TimestampToDateText(""), page.rows[0].published);
  EXPECT_EQ("https://try.test/report/.html", page.rows[0].reportUrl);
  EXPECT_EQ("https://item.test/.html", page.rows[0].productUrl);
  // Identifiers from the server cannot leave the path they are put in.
  EXPECT_EQ("<b>n</b>", page.rows[1].productName);
  EXPECT_EQ("https://try.test/report/" + UrlEncode("../x?y", true, true) + ".html", page.rows[1].reportUrl);
  EXPECT_EQ("https://item.test/" + UrlEncode("12 3", true, true) + ".html", page.rows[1].productUrl);
}

}  // namespace
}  // namespace ravo
