// The trial report search in the real window against a fake publisher: the start button, the pages
// in the list and the labels, the keyword box read anew for every page, the stop button, the
// messages, and the list's popup commands with the links of the rows.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "session/StoreSession.h"
#include "support/FakeReportPublisher.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"
#include "support/qt/WindowSession.h"
#include "ui/ReportList.h"
#include "ui/ReportsTab.h"
#include "ui/TaskControl.h"

namespace ravo {
namespace {

using test::SpinUntil;

// Each test gets a fresh window whose four hosts point at fakes. The hosts are set before
// OpenWindow() because the window sends requests as soon as it is created. After that, a test
// queues replies, calls Search() and waits with RunEnded().
class ReportSearchTest : public test::WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherApiHost, publisher.server.HostPort()));
    // The deals feed at creation finds nothing listening.
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherSiteHost,
                                         "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort())));
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::TryHost, "try.test"));
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::ItemHost, "item.test"));
    tab = OpenWindow().reportsTab;
  }
  void TearDown() override {
    // The run's end must have been seen before the window goes.
    EXPECT_FALSE(window && window->busy.IsBusy());
    WindowTest::TearDown();
  }

  // Waits for both signs of an idle window, the free busy flag and the idle caption. After a stop
  // click both can hold while the last page is still on its way, so the stop test waits for the
  // closing message first.
  bool RunEnded() {
    return SpinUntil([&] { return !window->busy.IsBusy() && tab->按钮_获取试用报告->text() == "开始采集"; });
  }
  // Presses the button as a person would. The same button stops a running search, so call this
  // only while the window is idle.
  void Search(const QString& keyword) {
    tab->编辑框_报告采集关键词->setText(keyword);
    QTest::mouseClick(tab->按钮_获取试用报告, Qt::LeftButton);
  }
  // Reads one column from top to bottom, so comparing it with a vector checks the row count and
  // the order as well.
  std::vector<QString> Column(int column) const {
    ReportListModel* model = tab->超级列表框_试用报告->Model();
    std::vector<QString> cells;
    for (int r = 0; r < model->RowCount(); ++r) cells.push_back(model->CellText(r, column));
    return cells;
  }
  // Joins text and title with a bar, so that one comparison covers both. The expected strings,
  // kEnd among them, are written in the same form.
  std::vector<QString> Messages() const {
    std::vector<QString> texts;
    for (const test::ShownMessage& m : fakes.messages->Shown()) texts.push_back(m.text + "|" + m.title);
    return texts;
  }

  test::FakeReportPublisher publisher;
  // Borrowed from the window that SetUp() opens; do not use it after TearDown().
  ReportsTab* tab = nullptr;
};

const QString kEnd = QStringLiteral("试用报告数据采集完毕|提示信息");

TEST_F(ReportSearchTest, PagesFillTheListAndTheLabelsAndTheSearchEndsWithItsMessage) {
  // Three replies for three requests: ids 1 to 10, then ids 11 and 12 with 7 pages and 13 reports
  // as totals, then a reply without success, which ends the search.
  publisher.Enqueue(test::ReportPageReply(1, 10));
  publisher.Enqueue(test::ReportPageReply(11, 2, "7", "13"));
  publisher.Enqueue(R"({"status":"error"})");
  tab->超级列表框_试用报告->Model()->AddRow({"old"});
  // The keyword holds plain blanks and a full-width one; both kinds must go, leaving 手机壳.
  Search(QStringLiteral(" 手 机　壳"));
  EXPECT_EQ(tab->按钮_获取试用报告->text(), "停止采集");
  ASSERT_TRUE(RunEnded());

  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
  std::vector<QString> ids;
  for (int i = 1; i <= 12; ++i) ids.push_back(QString::number(i));
  EXPECT_EQ(Column(0), ids);  // the old row went at the start; page 2 goes on at 11
  // Index 10 is the eleventh row, the first one that came from page 2.
  EXPECT_EQ(Column(1)[10], "商品11");
  EXPECT_EQ(Column(2)[10], QString::fromStdString(TimestampToDateText("1550000000")));
  EXPECT_EQ(tab->超级列表框_试用报告->Model()->ColumnCount(), 3) << "the links are not list cells";
  // Two pages landed; the failed third request does not raise the count. The 7 and the 13 are the
  // totals from the second reply.
  EXPECT_EQ(tab->标签_试用报告下载进度->text(), "获取进度：2/7页");
  EXPECT_EQ(tab->标签_试用相关条数->text(), "相关条数：13条");
  // The keyword box's text goes out without its blanks.
  EXPECT_EQ(publisher.Fields("keyword"), std::vector<std::string>(3, UrlEncode("手机壳", true, true)));
  EXPECT_EQ(publisher.Fields("page"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ReportSearchTest, AFirstReplyWithoutSuccessShowsOnlyTheEndMessage) {
  // One reply has totals and a row but the wrong status, the other is an empty body. Both must
  // leave the list and the labels as if nothing had come.
  for (const char* reply : {R"({"status":"fail","totalpage":"9","total":9,"data":[{"skuName":"x"}]})", ""}) {
    SCOPED_TRACE(reply);
    fakes.messages->Clear();
    publisher.Enqueue(reply);
    Search(QStringLiteral("手机"));
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
    EXPECT_EQ(tab->超级列表框_试用报告->Model()->RowCount(), 0);
    // The totals of 9 in the failed reply must not reach the labels.
    EXPECT_EQ(tab->标签_试用报告下载进度->text(), "获取进度：0/0页");
    EXPECT_EQ(tab->标签_试用相关条数->text(), "相关条数：0条");
  }
}

TEST_F(ReportSearchTest, NoKeywordAsksForOneAndSendsNothing) {
  // The last entry is the placeholder with a blank inside. Once the blanks are removed it equals
  // the placeholder, so it counts as no keyword too.
  for (const char* keyword : {"", "  　", "输入搜索关键词", "输入 搜索关键词"}) {
    SCOPED_TRACE(keyword);
    fakes.messages->Clear();
    Search(QString::fromUtf8(keyword));
    ASSERT_TRUE(RunEnded());
    EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("请先输入关键词再进行搜索|提示信息")});
  }
  // Counted over all four presses together.
  EXPECT_EQ(publisher.server.RequestCount(), 0u);
}

TEST_F(ReportSearchTest, AnEditedKeywordSteersTheNextPageAndStopFinishesTheCurrentOne) {
  // Replies are held from here on, so the test can act while a request is on its way.
  publisher.HoldPages();
  std::shared_ptr<StoreSession> session = LogIn();
  Search(QStringLiteral("手机"));
  ASSERT_TRUE(SpinUntil([&] { return publisher.Arrived() == 1; }));
  // Page 1 was already requested with 手机, so this edit can show only in the request for page 2, as
  // 耳机 without the blank.
  tab->编辑框_报告采集关键词->setText(QStringLiteral("耳 机"));
  // The search does not talk to the store: a logout meanwhile does not stop it.
  session->End();
  publisher.Release(1);
  ASSERT_TRUE(SpinUntil([&] { return publisher.Arrived() == 2; }));

  // Stop while page 2 is on its way: the caption returns at once, page 2 still lands.
  QTest::mouseClick(tab->按钮_获取试用报告, Qt::LeftButton);
  EXPECT_EQ(tab->按钮_获取试用报告->text(), "开始采集");
  EXPECT_TRUE(fakes.messages->Shown().empty());
  publisher.Release(2);
  // The message has to be awaited first: the stop has already brought the caption back, so
  // RunEnded() alone could return before page 2 lands.
  ASSERT_TRUE(SpinUntil([&] { return fakes.messages->Count() > 0; }));
  ASSERT_TRUE(RunEnded());
  publisher.Release(1000);

  EXPECT_EQ(Messages(), std::vector<QString>{kEnd});
  // Two pages of ten rows each. The label's 99 pages show that it was the stop, not the last page,
  // that ended the search.
  EXPECT_EQ(tab->超级列表框_试用报告->Model()->RowCount(), 20);
  EXPECT_EQ(tab->标签_试用报告下载进度->text(), "获取进度：2/99页");
  EXPECT_EQ(publisher.Fields("keyword"),
            (std::vector<std::string>{UrlEncode("手机", true, true), UrlEncode("耳机", true, true)}));
}

TEST_F(ReportSearchTest, AnotherRunActiveRefusesTheSearch) {
  // Stands in for another run by holding the busy flag; a token of 0 would mean the flag was not
  // obtained.
  BusyFlag::Token other = window->busy.TryAcquire();
  ASSERT_NE(other, 0u);
  Search(QStringLiteral("手机"));
  // Given back before the checks, since TearDown() expects an idle window.
  window->busy.ReleaseIfOwned(other);
  EXPECT_EQ(Messages(), std::vector<QString>{QStringLiteral("当前有任务进在进行，请先停止后再进行操作|提示信息")});
  EXPECT_EQ(tab->按钮_获取试用报告->text(), "开始采集");
  EXPECT_EQ(publisher.server.RequestCount(), 0u);
}

TEST_F(ReportSearchTest, PopupCommandsOpenTheSelectedRowsLinksAndClearTheList) {
  publisher.Enqueue(test::ReportPageReply(1, 3));
  Search(QStringLiteral("手机"));
  ASSERT_TRUE(RunEnded());
  window->show();
  window->高级选择夹_功能->SetCurrentIndex(3);
  ReportListView* list = tab->超级列表框_试用报告;

  // Nothing selected: no menu.
  emit list->rightClicked(-1, list->mapToGlobal(QPoint(10, 10)));
  EXPECT_FALSE(tab->试用报告菜单->isVisible());
  list->selectRow(1);
  emit list->rightClicked(1, list->mapToGlobal(QPoint(10, 10)));
  EXPECT_TRUE(tab->试用报告菜单->isVisible());
  // An open popup menu grabs mouse and keyboard input, so it is closed before the test goes on.
  tab->试用报告菜单->hide();

  // Both commands work on the selected row. Row 1, counted from 0, holds the second report, hence
  // op2 and product 102.
  tab->viewReportAction->trigger();
  tab->viewProductAction->trigger();
  EXPECT_EQ(fakes.urls->Opened(),
            (std::vector<QString>{"https://try.test/report/op2.html", "https://item.test/102.html"}));
  tab->clearReportsAction->trigger();
  EXPECT_EQ(list->Model()->RowCount(), 0);
  // Clearing takes away the rows but leaves the progress label of the last search.
  EXPECT_EQ(tab->标签_试用报告下载进度->text(), "获取进度：1/5页");
  // With the list empty there is nothing to open.
  tab->viewReportAction->trigger();
  EXPECT_EQ(fakes.urls->Opened().size(), 2u);

  // The links went with their rows: the first row of the next search opens its own.
  publisher.Enqueue(test::ReportPageReply(21, 2));
  // The new rows begin at id 21, so the first one must open product 121. A link left over from the
  // earlier search would open 101 instead.
  Search(QStringLiteral("手机"));
  ASSERT_TRUE(RunEnded());
  list->selectRow(0);
  tab->viewProductAction->trigger();
  EXPECT_EQ(fakes.urls->Opened().back(), "https://item.test/121.html");
}

TEST_F(ReportSearchTest, KeywordPlaceholderLeavesOnFocusAndReturnsWhenLeftEmpty) {
  window->show();
  window->高级选择夹_功能->SetCurrentIndex(3);
  QLineEdit* edit = tab->编辑框_报告采集关键词;
  struct Step {
    QString before;
    bool focus;
    QString after;
  };
  // The placeholder goes when focus comes, an empty box gets it back when focus leaves, and a
  // typed keyword survives both.
  const Step steps[] = {
      {"输入搜索关键词", true, ""}, {"", false, "输入搜索关键词"}, {"手机", true, "手机"}, {"手机", false, "手机"},
  };
  for (const Step& s : steps) {
    edit->setText(s.before);
    // Focus events are sent by hand, so the result does not depend on whether the desktop gives
    // the window the focus.
    QFocusEvent event(s.focus ? QEvent::FocusIn : QEvent::FocusOut);
    QApplication::sendEvent(edit, &event);
    EXPECT_EQ(edit->text(), s.after) << s.before.toStdString() << (s.focus ? " in" : " out");
  }
}

}  // namespace
}  // namespace ravo
