// The deals feed in the real window: fetched over TLS from a fake publisher site at creation and on
// each refresh, appended after the rows already shown.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "ui/ReportList.h"
#include "ui/DealsTab.h"
#include "http/Gbk.h"
#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/TestApplication.h"

namespace ravo {
namespace {

constexpr char kFeedPath[] = "/extend/cron/xianbao/soft_xianbao.php";
constexpr char kExample[] = R"([{"title":"A","dateline":1550000000,"source":"1"}])";

// The machine's zone is UTC+8 for the test's lifetime.
class ChinaTimeZone {
 public:
  ChinaTimeZone() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  ~ChinaTimeZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

class DealsFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestApplication();
    SetTrustedCertificates(test::TestCa::CertificatePem());
    fakes = test::MakeFakeServices(dir / "config.ini");
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherSiteHost, server.HostPort()));
  }
  void TearDown() override { SetTrustedCertificates(""); }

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
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    ASSERT_TRUE(spy.wait(5000));
  }
  static void Refresh(MainWindow& window) {
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    window.dealsTab->RefreshDeals();
    ASSERT_TRUE(spy.wait(5000));
  }

  ChinaTimeZone zone;
  test::TempDir dir;
  test::FakeServer server{test::FakeServer::Transport::Tls};
  test::FakeServiceSet fakes;
};

TEST_F(DealsFeedTest, CreationStartsTheTimerAndEachRefreshAppendsRowsThatKeepCounting) {
  server.Route(kFeedPath, test::Reply::Ok(kExample));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  EXPECT_EQ(window.dealsTab->时钟_全网线报刷新->interval(), 600000);
  EXPECT_TRUE(window.dealsTab->时钟_全网线报刷新->isActive());
  const QStringList example = {"1", "A", "2019-2-13 03:33:20", "赚客吧"};
  ASSERT_EQ(Rows(window), std::vector<QStringList>{example});
  ASSERT_EQ(server.RequestCount(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "GET");

  // The timer's tick is the refresh.
  {
    QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.dealsTab->时钟_全网线报刷新, "timeout", Qt::DirectConnection));
    ASSERT_TRUE(spy.wait(5000));
  }
  QStringList second = example;
  second[0] = "2";
  EXPECT_EQ(Rows(window), (std::vector<QStringList>{example, second}));
  EXPECT_EQ(window.dealsTab->超级列表框_全网线报->model()->rowCount(), 2);

  // A slow feed: the window goes on meanwhile, and a refresh asked for during the fetch adds none.
  server.Route(kFeedPath, test::Reply::Ok(kExample).Delayed(std::chrono::milliseconds(400)));
  QSignalSpy spy(window.dealsTab, &DealsTab::dealsRefreshed);
  auto start = std::chrono::steady_clock::now();
  window.dealsTab->RefreshDeals();
  window.dealsTab->RefreshDeals();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  ASSERT_TRUE(spy.wait(5000));
  QTest::qWait(100);
  EXPECT_EQ(1, spy.count());
  EXPECT_EQ(server.RequestCount(), 3u);
  EXPECT_EQ(window.dealsTab->超级列表框_全网线报->model()->rowCount(), 3);
}

TEST_F(DealsFeedTest, SourceDatelineAndMissingMembers) {
  server.Route(kFeedPath, test::Reply::Ok("[]"));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  struct Case {
    const char* deal;
    QStringList cells;  // without the ID
  };
  const Case cases[] = {
      {R"({"title":"B","dateline":"1550000000","source":"1"})", {"B", "2019-2-13 03:33:20", "赚客吧"}},
      {R"({"title":"C","dateline":1550000000,"source":2})", {"C", "2019-2-13 03:33:20", "微博"}},
      {R"({"title":"D","dateline":1550000000,"source":"2"})", {"D", "2019-2-13 03:33:20", "微博"}},
      {R"({"title":"E","dateline":1550000000})", {"E", "2019-2-13 03:33:20", "微博"}},
      {R"({"title":"F","dateline":1550000000,"source":" 1"})", {"F", "2019-2-13 03:33:20", "微博"}},
      {R"({"dateline":"x"})", {"", "1970-1-1 08:00:00", "微博"}},
      // Text from the server stays text: markup is shown, not rendered.
      {R"({"title":"<b>G</b>","dateline":0})", {"<b>G</b>", "1970-1-1 08:00:00", "微博"}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deal);
    server.Route(kFeedPath, test::Reply::Ok(std::string("[") + c.deal + "]"));
    Refresh(window);
    std::vector<QStringList> rows = Rows(window);
    ASSERT_EQ(rows.size(), static_cast<size_t>(++id));
    EXPECT_EQ(rows.back(), QStringList{QString::number(id)} + c.cells);
  }
}

TEST_F(DealsFeedTest, EmptyUnreadableOrFailedFeedsLeaveTheList) {
  server.Route(kFeedPath, test::Reply::Ok(kExample));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  const std::vector<QStringList> before = Rows(window);
  ASSERT_EQ(before.size(), 1u);
  for (test::Reply reply : {test::Reply::Ok("[]"), test::Reply::Ok("<html>busy</html>"), test::Reply::Ok(""),
                            test::Reply::WithStatus(500, "oops"), test::Reply::Reset()}) {
    server.Route(kFeedPath, reply);
    Refresh(window);
    EXPECT_EQ(Rows(window), before) << reply.body;
  }
}

TEST_F(DealsFeedTest, FeedDeclaredAsUtf8AndFeedSentAsGbkShowTheSameCharacters) {
  const std::string title = "京东好价：满199减100";
  const std::string utf8Feed = R"([{"title":")" + title + R"(","dateline":1550000000,"tag":"<meta charset=utf-8>"}])";
  const std::string gbkFeed = Utf8ToGbk(R"([{"title":")" + title + R"(","dateline":1550000000}])");
  ASSERT_NE(gbkFeed.find("\xbe\xa9"), std::string::npos);  // 京 in GBK: the bytes really differ
  server.Route(kFeedPath, test::Reply::Ok(utf8Feed));
  MainWindow window(fakes.services);
  AwaitRefresh(window);
  server.Route(kFeedPath, test::Reply::Ok(gbkFeed));
  Refresh(window);
  std::vector<QStringList> rows = Rows(window);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], QString::fromStdString(title));
  EXPECT_EQ(rows[1][1], QString::fromStdString(title));
}

TEST_F(DealsFeedTest, LinkCaptionsAndLinkBoxOpenPublisherPages) {
  server.Route(kFeedPath, test::Reply::Ok("[]"));
  MainWindow window(fakes.services);
  window.show();
  window.高级选择夹_功能->SetCurrentIndex(4);
  const std::string site = "https://" + server.HostPort();
  QTest::mouseClick(window.dealsTab->标签_下次更新时间, Qt::LeftButton);
  QTest::mouseClick(window.dealsTab->标签35, Qt::LeftButton);
  QTest::mouseClick(window.dealsTab->标签35, Qt::RightButton);
  emit window.dealsTab->简单超文本框1->linkActivated(QStringLiteral("/baicai/?ref=vozavi"));
  std::vector<QString> expected = {QString::fromStdString(site + "?ref=vozavi"),
                                   QString::fromStdString(site + "/xianbao?ref=vozavi"),
                                   QString::fromStdString(site + "/baicai/?ref=vozavi")};
  EXPECT_EQ(fakes.urls->Opened(), expected);
  EXPECT_TRUE(window.dealsTab->标签36->text().endsWith(QString::fromStdString(server.HostPort())));
}

}  // namespace
}  // namespace ravo
