// The deals feed in the real window: fetched over TLS from a fake publisher site at creation and on
// each refresh, appended after the rows already shown, on a thread that the window's closing ends.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"
#include "ui/DealsTab.h"
#include "ui/ReportList.h"

namespace ravo {
namespace {

// Drives a MainWindow whose publisher host is a local FakeServer and checks what the deals tab
// makes of each scripted reply. A test must call Route before it builds the window, because
// construction already starts a fetch. It then waits for dealsRefreshed, which marks the end of a
// refresh, and compares the list model's cell texts and the server's request log. The fixture
// installs the test CA and the host setting in SetUp, so both are in place before any window
// exists.
constexpr char kFeedPath[] = "/extend/cron/xianbao/soft_xianbao.php";
constexpr char kExample[] = R"([{"title":"A","dateline":1550000000,"source":"1"}])";

class DealsFeedTest : public test::WindowTest {
 protected:
  void SetUp() override { ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherSiteHost, server.HostPort())); }

  // Copies the list as text, one QStringList per row in column order, so that whole lists compare
  // with one EXPECT_EQ and a copy taken earlier can be held against a later state.
  static std::vector<QStringList> Rows(MainWindow& window) {
    ReportListModel* model = window.dealsTab->超级列表框_全网线报->Model();
    std::vector<QStringList> rows;
    for (int r = 0; r < model->RowCount(); ++r) {
      QStringList cells;
      for (int c = 0; c < model->ColumnCount(); ++c) cells << model->CellText(r, c);
      rows.push_back(cells);
    }
    return rows;
  }

  // Waits for the refresh under way (the creation's, or one just started) to end.
  static void AwaitRefresh(MainWindow& window) {
    // The spy is attached after the refresh has begun, so call this straight after building the
    // window, before events are processed: a signal emitted earlier would be missed and the wait
    // would run its full 5 seconds.
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    ASSERT_TRUE(spy.wait(5000));
  }
  static void Refresh(MainWindow& window) {
    // Here the spy exists before the refresh starts, so even an immediate signal is counted.
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    window.dealsTab->RefreshDeals();
    ASSERT_TRUE(spy.wait(5000));
  }

  test::ScopedTimeZone zone{"CST-8"};
  test::FakeServer server{test::FakeServer::Transport::Tls};
};

TEST_F(DealsFeedTest, CreationStartsTheTimerAndEachRefreshAppendsRowsThatKeepCounting) {
  server.Route(kFeedPath, test::Reply::Ok(kExample));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  // In milliseconds: 600000 is ten minutes between refreshes.
  EXPECT_EQ(window.dealsTab->时钟_全网线报刷新->interval(), 600000);
  EXPECT_TRUE(window.dealsTab->时钟_全网线报刷新->isActive());
  // 1550000000 is 2019-02-12 19:33:20 UTC, so 03:33:20 on the 13th in the fixture's zone. The
  // month is written without a leading zero, and source 1 becomes a site name.
  const QStringList example = {"1", "A", "2019-2-13 03:33:20", "赚客吧"};
  ASSERT_EQ(Rows(window), std::vector<QStringList>{example});
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");

  // The timer's tick is the refresh.
  {
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    // Emitting timeout by hand runs whatever is connected to it without waiting ten minutes.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.dealsTab->时钟_全网线报刷新, "timeout", Qt::DirectConnection));
    ASSERT_TRUE(spy.wait(5000));
  }
  QStringList second = example;
  second[0] = "2";
  EXPECT_EQ(Rows(window), (std::vector<QStringList>{example, second}));
  EXPECT_EQ(window.dealsTab->超级列表框_全网线报->model()->rowCount(), 2);

  // A slow feed: the window goes on meanwhile, and a refresh asked for during the fetch adds none.
  server.Route(kFeedPath, test::Reply::Ok(R"([{"title":"B","dateline":"1550000000","source":"2"}])")
                              .Delayed(std::chrono::milliseconds(400)));
  QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
  auto start = std::chrono::steady_clock::now();
  window.dealsTab->RefreshDeals();
  window.dealsTab->RefreshDeals();
  // The reply takes 400 ms, so returning from both calls within 200 ms shows that neither waited
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  ASSERT_TRUE(spy.wait(5000));
  // Leaves time for a second signal, which would show that the overlapping call had started a
  // fetch of its own.
  QTest::qWait(100);
  EXPECT_EQ(1, spy.count());
  // One request at creation, one from the tick and one for the two overlapping calls.
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_EQ(window.dealsTab->超级列表框_全网线报->model()->rowCount(), 3);
  // This reply gives dateline as a string where the first gave a number; both yield the same time.
  EXPECT_EQ(Rows(window).back(), (QStringList{"3", "B", "2019-2-13 03:33:20", "微博"}));
  // Every refresh came over the feed thread's one connection.
  EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(DealsFeedTest, AFailedFetchLeavesTheListAndTheNextRefreshGoesOn) {
  server.Route(kFeedPath, test::Reply::Ok(kExample));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  const std::vector<QStringList> before = Rows(window);
  ASSERT_EQ(before.size(), 1u);
  server.Route(kFeedPath, test::Reply::Reset());
  // The helper still needs dealsRefreshed here, so a refresh whose connection is reset must report
  // its end too.
  Refresh(window);
  EXPECT_EQ(Rows(window), before);
  server.Route(kFeedPath, test::Reply::Ok(kExample));
  Refresh(window);
  EXPECT_EQ(Rows(window).size(), 2u);
}

TEST_F(DealsFeedTest, ClosingTheWindowEndsAStalledFetchAtOnce) {
  server.Route(kFeedPath, test::Reply::Stall());
  auto window = std::make_unique<MainWindow>(fakes.services);
  QSignalSpy refreshed(window->dealsTab, &DealsTab::dealsRefreshed);
  // Closing before the request has arrived would not exercise a fetch in progress, so the test
  // waits until the server has seen it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.RequestCount() == 1; }, 5000));
  const auto start = std::chrono::steady_clock::now();
  window.reset();
  // A stalled request sees its cancel flag within the transport's 50 ms look at it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  // Runs the event loop once more, so that anything still queued by the feed would be delivered
  // and counted.
  QTest::qWait(50);
  EXPECT_EQ(refreshed.count(), 0) << "nothing of the closed window's feed is carried out";
}

TEST_F(DealsFeedTest, LinkCaptionsAndLinkBoxOpenPublisherPages) {
  // An empty array adds no rows; this test needs only the links.
  server.Route(kFeedPath, test::Reply::Ok("[]"));
  MainWindow window(fakes.services);
  window.show();
  window.高级选择夹_功能->SetCurrentIndex(4);
  const std::string site = "https://" + server.HostPort();
  QTest::mouseClick(window.dealsTab->标签_下次更新时间, Qt::LeftButton);
  QTest::mouseClick(window.dealsTab->标签35, Qt::LeftButton);
  QTest::mouseClick(window.dealsTab->标签35, Qt::RightButton);
  // Emits the label's signal directly instead of hitting the link text with the mouse. The path is
  // relative, and the expected address has the site put before it.
  emit window.dealsTab->简单超文本框1->linkActivated(QStringLiteral("/baicai/?ref=vozavi"));
  // Four actions give three addresses: the right click on 标签35 opens nothing.
  std::vector<QString> expected = {QString::fromStdString(site + "?ref=vozavi"),
                                   QString::fromStdString(site + "/xianbao?ref=vozavi"),
                                   QString::fromStdString(site + "/baicai/?ref=vozavi")};
  EXPECT_EQ(fakes.urls->Opened(), expected);
  EXPECT_TRUE(window.dealsTab->标签36->text().endsWith(QString::fromStdString(server.HostPort())));
}

}  // namespace
}  // namespace ravo
