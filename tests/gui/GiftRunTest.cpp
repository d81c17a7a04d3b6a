// The gift run in the real window against a fake store and publisher: the start checks, runs through
// the real button with their rows written into the list, the stop button, the form read while a run
// goes (beans only, interval, count, mode switch, the shutdown box), the exhaustive start id written
// back, and the checks of the start row and the interval end a second after their boxes change. The
// passes' own rules are tested without a window in tests/gifts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>

#include "GiftFakeStore.h"
#include "ui/GiftTab.h"
#include "notify/Notices.h"
#include "records/RecordStores.h"

namespace ravo {
namespace {

using test::U;

// Gift query replies.
std::string Package(const std::string& prizes) {
  // The prizes go in unchanged, so a package of several needs them already joined by commas.
  return R"({"giftList":[)" + prizes + R"(],"jshop_token":"tok"})";
}
// All values are written as JSON strings. Type 0 with discount 10 and quota 99 shows in the list
// as 京券【99-10】, quota first.
std::string Prize(const char* type, const char* discount, const char* quota = "0") {
  return std::string(R"({"prizeType":")") + type + R"(","discount":")" + discount + R"(","quota":")" + quota +
         R"(","activityId":"act"})";
}

// Drives the gift tab through its own controls while FakeShopStore scripts the shops and logs what
// was queried, drawn and reported. Callbacks given to OnShop run on the store's thread, so they
// reach widgets and the model through a blocking queued call. The window thread must be processing
// events at that moment, as it is inside RunToEnd, SpinUntil and Settle; otherwise both threads
// wait for each other. The logs grow over all runs of a test, so later expectations include
// earlier runs.
class GiftRunTest : public test::StoreWindowTest {
 protected:
  GiftTab& Tab() { return *window->giftTab; }
  ReportListModel* Model() { return Tab().超级列表框_京豆->Model(); }

  // Appends rows with consecutive shop ids, while the first column goes on from the present row
  // count. AddShops(1, 3) on an empty list gives rows 1 to 3 for shops 1 to 3. The description
  // stays empty.
  void AddShops(int first, int count) {
    for (int i = 0; i < count; ++i)
      Model()->AddRow({QString::number(Model()->RowCount() + 1), QString::number(first + i), {}, U("等待获取")});
  }
  // Presses start and waits for the run to end.
  void Run() { RunToEnd(Tab().按钮_开始领取); }
  // From the store's thread: presses the start button on the window thread as the user would.
  void PressFromStore() {
    QPushButton* button = Tab().按钮_开始领取;
    // Blocks until the click has been handled, so the run has its stop request before the store's
    // callback returns. Called on the window thread itself, this would deadlock.
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::BlockingQueuedConnection);
  }
  void SelectExhaustive() {
    // Uses click rather than setChecked so that handlers of the clicked signal run as well.
    Tab().单选框_穷举模式->click();
  }
  // Lets the window thread's events flow for a while.
  static void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
};

TEST_F(GiftRunTest, StartChecksComeInTheirOrder) {
  // This session counts as not logged in, and the start must end there, before it asks the store
  // anything about the session.
  test::UseSession(*window, fakes.services.hosts, "pt_key=k1", false);
  Tab().按钮_开始领取->click();
  EXPECT_EQ(std::vector<std::string>{"请先登陆京东账号"}, Messages());
  for (const auto& r : shops.store.Requests())
    EXPECT_NE("/user/petName/getUserInfoForMiniJd.action", r.Path()) << "no session check";

  std::shared_ptr<StoreSession> refused = test::UseSession(*window, fakes.services.hosts);
  // Drops the login message of the first part, so that the count of 1 awaited below can only be
  // the new one.
  fakes.messages->Clear();
  shops.SetSessionValid(false);
  // With rows in the list, the refused session is the only thing that can stop this start.
  AddShops(1, 2);
  Tab().按钮_开始领取->click();
  // The session check is a request: the window goes on meanwhile.
  ASSERT_TRUE(test::SpinUntil([this] { return fakes.messages->Count() == 1 && !window->busy.IsBusy(); }));
  EXPECT_EQ(std::vector<std::string>{"登陆信息已过期，请重新登陆"}, Messages());
  EXPECT_FALSE(window->sessions.Get()->LoggedIn()) << "logged out";
  EXPECT_TRUE(refused->Ended()) << "the refused session is over";
  EXPECT_EQ(U("开始领取"), Tab().按钮_开始领取->text());
  EXPECT_TRUE(shops.QueriedShops().empty());
}

TEST_F(GiftRunTest, EmptyListInListModeShowsOnlyItsMessage) {
  Run();
  EXPECT_EQ(std::vector<std::string>{"请先获取数据再进行领取操作"}, Messages());
  EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
  EXPECT_EQ(window.get(), fakes.messages->Shown()[0].parent);
  // The mode is noted even though no row was processed: 1 stands for a list pass and 2 for an
  // exhaustive one.
  EXPECT_EQ(1, Tab().progress().lastMode.load());
}

TEST_F(GiftRunTest, ListPassWritesResultsDrawsWhatQualifiesAndReportsEveryPackage) {
  // Each shop takes another path: 1 has no gift set, 2 answers with an error message, 3 holds
  // beans and a coupon, 4 points only, 5 replies with something that is not JSON, and 6 has a
  // prize type that yields no description.
  shops.SetGift("2", R"({"msg":"获取礼包信息失败"})");
  shops.SetGift("3", Package(Prize("4", "5") + "," + Prize("0", "10", "99")));
  shops.SetGift("4", Package(Prize("6", "100")));
  shops.SetGift("5", "<html>error</html>");
  shops.SetGift("6", Package(Prize("9", "1")));
  AddShops(1, 6);
  // Shop 1 starts with a description, so the callback can tell whether it is kept while the row is
  // in work. The result replaces it afterwards.
  Model()->SetCellText(0, 2, U("京豆【1】"));
  // While a row is worked on, it says so and keeps its description.
  std::vector<QString> working;
  // The worker is waiting for shop 1's reply while this reads the row, so the cells show the state
  // in the middle of the work. The read happens on the window thread, which owns the model.
  shops.OnShop([this, &working](const std::string& id) {
    if (id != "1") return;
    ReportListModel* model = Model();
    QMetaObject::invokeMethod(model, [model, &working] {
      working = {model->CellText(0, 2), model->CellText(0, 3)};
    }, Qt::BlockingQueuedConnection);
  });
  Tab().progress().resumeRow = 1;
  Run();

  EXPECT_EQ((std::vector<QString>{U("京豆【1】"), U("正在领取")}), working);
  EXPECT_EQ((std::vector<std::string>{"店铺未开通礼包", "礼包信息获取失败", "京豆【5】京券【99-10】", "积分【100】",
                                      "店铺查询错误", ""}),
            Column(Tab().超级列表框_京豆, 2));
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "领取成功", "无京豆跳过", "无礼包", "无京豆跳过"}),
            Column(Tab().超级列表框_京豆, 3));
  // Only shop 3 contains beans, and the box that skips packages without them is ticked at first.
  EXPECT_EQ(std::vector<std::string>{"3"}, shops.DrawnShops());
  // Shops 3, 4 and 6 returned a readable package and are reported, although two of them were
  // skipped for the draw.
  EXPECT_EQ(3u, shops.Reports().size());
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据"}, Messages());
  EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
  EXPECT_EQ(window.get(), fakes.messages->Shown()[0].parent);
  // A pass that reaches the end of the list sets the resume row back to 1.
  EXPECT_EQ(1, Tab().progress().resumeRow.load());

  // The caption label toggles beans only; then every package is drawn, and a failed draw says so.
  shops.OnShop({});
  QTest::mouseClick(Tab().标签12, Qt::LeftButton);
  EXPECT_FALSE(Tab().选择框_不领取无京豆礼包->isChecked());
  shops.SetDrawReply(R"({"msg":"活动已结束"})");
  Run();
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "领取失败", "领取失败", "无礼包", "领取失败"}),
            Column(Tab().超级列表框_京豆, 3));
  // The first 3 comes from the first run; the second run then draws 3, 4 and 6.
  EXPECT_EQ((std::vector<std::string>{"3", "3", "4", "6"}), shops.DrawnShops());
}

// A store that throttles from the third shop on: after its pauses the run closes with the store's
// limit as its message, and the shop it could not finish is marked and resumed from.
TEST_F(GiftRunTest, AThrottlingStoreEndsTheRunWithItsLimitAsTheClosingMessage) {
  AddShops(1, 4);
  shops.ThrottleFrom("3", test::Reply::WithStatus(429));
  Tab().progress().resumeRow = 1;
  Run();
  EXPECT_EQ(std::vector<std::string>{"京东暂时限制了请求，已暂停：完成 2/4，稍后再试"}, Messages());
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "未领取", "等待获取"}), Column(Tab().超级列表框_京豆, 3));
  EXPECT_EQ(4u, fakes.pauses->Pauses().size());
  EXPECT_EQ(3, Tab().progress().resumeRow.load());
  EXPECT_EQ(U("开始领取"), Tab().按钮_开始领取->text());
  // Nobody was looking at the window: the person hears what the pass did and when to try again.
  ASSERT_FALSE(window->isActiveWindow());
  ASSERT_TRUE(test::SpinUntil([this] { return fakes.notifier->Sent().size() == 1; }));
  const Notification notice = fakes.notifier->Sent()[0];
  EXPECT_EQ("青禾坊ravo：京东暂时限制了请求", notice.summary);
  EXPECT_EQ(0u, notice.body.find("领取礼包已暂停：完成 2/4，")) << notice.body;
}

TEST_F(GiftRunTest, AStoppedPassResumesAtTheFirstRowNotHandled) {
  AddShops(1, 10);
  Tab().progress().resumeRow = 1;
  shops.OnShop([this](const std::string& id) {
    // During a run the start button acts as the stop button.
    if (id == "4") PressFromStore();
  });
  Run();
  // The shop in work when the stop arrives is still finished, and no further one is queried.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), shops.QueriedShops());
  // Rows are counted from 1 here: four were handled, so 5 is next. That row has index 4 in the
  // model, as the next check shows.
  EXPECT_EQ(5, Tab().progress().resumeRow.load());
  EXPECT_EQ("等待获取", Column(Tab().超级列表框_京豆, 3)[4]);
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据"}, Messages());

  // The next start goes on at row 5, unless a start row is given in the form: that wins.
  shops.OnShop({});
  Tab().选择框_指定领取初始ID->click();
  EXPECT_TRUE(Tab().编辑框_初始ID->isEnabled());
  Tab().编辑框_初始ID->setText("8");
  // Judged a second after the edit settles: 8 is within the list.
  Settle(1100);
  EXPECT_EQ(1u, Messages().size());
  Run();
  const auto queried = shops.QueriedShops();
  // Skips the four queries of the stopped run. The second run begins at 8, not at the remembered
  // 5.
  EXPECT_EQ((std::vector<std::string>{"8", "9", "10"}), std::vector<std::string>(queried.begin() + 4, queried.end()));
  EXPECT_EQ(1, Tab().progress().resumeRow.load());
}

TEST_F(GiftRunTest, ShutdownIsOfferedAfterAListPassOnlyWhenWanted) {
  window->选择框_申请完成关机->setChecked(true);
  AddShops(1, 2);
  // The answer has to be queued before the run, because the shutdown question comes up while the
  // run is going.
  fakes.messages->QueueAnswer(MessageAnswer::Cancel);
  Run();
  // The question comes before the closing message, which is shown whatever the answer was.
  EXPECT_EQ((std::vector<std::string>{"本次任务完成，60秒后将自动关机，点击取消可停止本次关机事件", "领取完毕，请刷新京豆数据"}),
            Messages());
  EXPECT_EQ(MessageButtons::OkCancel, fakes.messages->Shown()[0].buttons);
  EXPECT_FALSE(window->时钟_自动关机->isActive()) << "cancelled";

  // None after an exhaustive pass.
  fakes.messages->Clear();
  SelectExhaustive();
  Tab().编辑框_穷举开始ID->setText("1");
  Tab().编辑框_穷举数量->setText("1");
  Run();
  // The shutdown box is still ticked, so it is the mode that keeps the question away.
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据"}, Messages());
  // Unticked so that the next run starts without the wish and can learn of it only from the change
  // made during the pass.
  window->选择框_申请完成关机->setChecked(false);

  // Ticked while a list pass goes on: the pass sees it when it ends.
  Tab().单选框_列表模式->click();
  fakes.messages->Clear();
  QCheckBox* wanted = window->选择框_申请完成关机;
  // Runs for both shops; ticking an already ticked box changes nothing.
  shops.OnShop([wanted](const std::string&) {
    QMetaObject::invokeMethod(wanted, [wanted] { wanted->setChecked(true); }, Qt::BlockingQueuedConnection);
  });
  fakes.messages->QueueAnswer(MessageAnswer::Cancel);
  Run();
  EXPECT_EQ((std::vector<std::string>{"本次任务完成，60秒后将自动关机，点击取消可停止本次关机事件", "领取完毕，请刷新京豆数据"}),
            Messages());
  EXPECT_FALSE(window->时钟_自动关机->isActive());
  window->选择框_申请完成关机->setChecked(false);
}

TEST_F(GiftRunTest, IntervalWaitsAfterEveryShopAndRowsFoundShowBeforeThePause) {
  SelectExhaustive();
  // Two shops, 10 and 11, with the interval still off at the start.
  Tab().编辑框_穷举开始ID->setText("10");
  Tab().编辑框_穷举数量->setText("2");
  Tab().编辑框_关注领取间隔结束->setText("1");
  // The interval is switched on while the second shop is probed, right after the first row was
  // shown: the second row, held back for the next batch, is shown before the pause after it.
  QCheckBox* interval = Tab().选择框_启用关注领取间隔;
  shops.OnShop([interval](const std::string& id) {
    if (id == "11") QMetaObject::invokeMethod(interval, [interval] { interval->click(); }, Qt::BlockingQueuedConnection);
  });
  const size_t shown = fakes.messages->Count();
  const auto start = std::chrono::steady_clock::now();
  // Clicks directly instead of calling Run, because the test has to look at the window in the
  // middle of the run.
  Tab().按钮_开始领取->click();
  // Also ends when the run is over, so a row that came too late fails the next check at once
  // instead of waiting for a timeout.
  ASSERT_TRUE(test::SpinUntil([this] { return Model()->RowCount() == 2 || !window->busy.IsBusy(); }));
  EXPECT_TRUE(window->busy.IsBusy()) << "the row came only when the run ended";
  EXPECT_TRUE(Tab().编辑框_关注领取间隔起始->isEnabled());
  EXPECT_TRUE(Tab().编辑框_关注领取间隔结束->isEnabled());
  ASSERT_TRUE(test::SpinUntil([&] { return fakes.messages->Count() > shown && !window->busy.IsBusy(); }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The pause of about a second follows shop 11, although it is the last one. The lower bound
  // leaves 50 ms for timer inaccuracy.
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 2.5);
  // The next id is start plus count: 10 + 2.
  EXPECT_EQ(U("12"), Tab().编辑框_穷举开始ID->text());
}

TEST_F(GiftRunTest, IntervalEndBelowItsStartIsCorrectedAfterASecond) {
  Tab().选择框_启用关注领取间隔->click();
  Tab().编辑框_关注领取间隔起始->setText("3");
  const auto start = std::chrono::steady_clock::now();
  // The end of 2 lies below the start of 3, so the correction raises it to 3.
  Tab().编辑框_关注领取间隔结束->setText("2");
  EXPECT_TRUE(Messages().empty()) << "the window goes on meanwhile";
  ASSERT_TRUE(test::SpinUntil([this] { return !Messages().empty(); }));
  // The clock started before the edit; 950 ms allows the one-second delay a little inaccuracy.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(std::vector<std::string>{"请填入一个大于等于开始时间的数字"}, Messages());
  EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
  EXPECT_EQ(U("3"), Tab().编辑框_关注领取间隔结束->text());
  // The corrected value is judged again and holds.
  Settle(1100);
  EXPECT_EQ(1u, Messages().size());
}

TEST_F(GiftRunTest, ExhaustivePassAppendsRowsAndWritesTheNextIdBack) {
  SelectExhaustive();
  // The window is never shown in this fixture, so isVisible would be false for every control.
  // isVisibleTo asks whether a control would appear if the tab did.
  EXPECT_TRUE(Tab().编辑框_穷举开始ID->isVisibleTo(&Tab()));
  EXPECT_FALSE(Tab().按钮_文件导入->isVisibleTo(&Tab()));
  shops.SetGift("501", Package(Prize("4", "2")));
  AddShops(1, 1);  // rows of an exhaustive pass follow what the list holds
  // Makes the previous pass count as exhaustive. After a list pass, an exhaustive one would empty
  // the list first and the row added above would be lost.
  Tab().progress().lastMode = 2;
  Tab().编辑框_穷举开始ID->setText("500");
  Tab().编辑框_穷举数量->setText("3");
  Run();

  ReportListView* list = Tab().超级列表框_京豆;
  // The numbering goes on from the row already there, while the ids run from 500 to 502.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), Column(list, 0));
  EXPECT_EQ((std::vector<std::string>{"1", "500", "501", "502"}), Column(list, 1));
  EXPECT_EQ((std::vector<std::string>{"", "店铺未开通礼包", "京豆【2】", "店铺未开通礼包"}), Column(list, 2));
  EXPECT_EQ((std::vector<std::string>{"等待获取", "无礼包", "领取成功", "无礼包"}), Column(list, 3));
  const QRegularExpression moment(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
  // Starts at row 1, because row 0 was added by the test and has no time.
  for (int r = 1; r < 4; ++r) EXPECT_TRUE(moment.match(Model()->CellText(r, 4)).hasMatch()) << r;
  EXPECT_EQ(U("503"), Tab().编辑框_穷举开始ID->text());
  EXPECT_EQ(std::vector<std::string>{"501"}, shops.DrawnShops());
  EXPECT_EQ(1u, shops.Reports().size());
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据"}, Messages());
  EXPECT_EQ(2, Tab().progress().lastMode.load());

  // A count of 0 probes nothing but still writes the start id back.
  fakes.messages->Clear();
  // The id is read past the leading blank and up to the first character that is not a digit,
  // giving 77. With a count of 0 the next id is 77 again, and the box is rewritten in clean form.
  Tab().编辑框_穷举开始ID->setText(" 77x");
  Tab().编辑框_穷举数量->setText("0");
  Run();
  EXPECT_EQ(4, Model()->RowCount());
  EXPECT_EQ(U("77"), Tab().编辑框_穷举开始ID->text());
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据"}, Messages());
}

// The list follows a run: the row a batch ends with is in view once the batch is shown, in either
// pass, with no timer of the tab's own behind it.
TEST_F(GiftRunTest, TheListFollowsTheRunsLatestRow) {
  ReportListView* list = Tab().超级列表框_京豆;
  const auto inView = [list](int row) {
    return list->viewport()->rect().contains(list->visualRect(list->Model()->index(row, 0)));
  };
  AddShops(1, 80);
  ASSERT_FALSE(inView(79)) << "the list is too short to show the follow";
  Run();
  EXPECT_TRUE(inView(79)) << "the list pass's last result";

  list->scrollToTop();
  SelectExhaustive();
  Tab().编辑框_穷举开始ID->setText("900");
  Tab().编辑框_穷举数量->setText("60");
  Run();
  ASSERT_EQ(60, list->Model()->RowCount());
  EXPECT_TRUE(inView(59)) << "the exhaustive pass's last row";
}

TEST_F(GiftRunTest, CountChangedDuringAPassMovesItsEnd) {
  SelectExhaustive();
  Tab().编辑框_穷举开始ID->setText("10");
  Tab().编辑框_穷举数量->setText("100");
  shops.OnShop([this](const std::string& id) {
    // The count changes while the second of a planned hundred ids is probed.
    if (id != "11") return;
    QLineEdit* count = Tab().编辑框_穷举数量;
    QMetaObject::invokeMethod(count, [count] { count->setText("3"); }, Qt::BlockingQueuedConnection);
  });
  Run();
  // The end is worked out anew from the start id: 10 + 3 = 13 is the first id left out, so 12 is
  // still probed.
  EXPECT_EQ((std::vector<std::string>{"10", "11", "12"}), shops.QueriedShops());
  EXPECT_EQ(U("13"), Tab().编辑框_穷举开始ID->text());
}

TEST_F(GiftRunTest, ExhaustiveRunAfterAListPassStartsFromAnEmptyList) {
  AddShops(1, 30);
  shops.OnShop([this](const std::string& id) {
    // Stopping early saves 28 queries, yet all 30 rows remain in the list for the next run to
    // clear.
    if (id == "2") PressFromStore();
  });
  Run();
  EXPECT_EQ(1, Tab().progress().lastMode.load());
  shops.OnShop({});
  SelectExhaustive();
  Tab().编辑框_穷举开始ID->setText("900");
  Tab().编辑框_穷举数量->setText("24");
  Run();
  ReportListView* list = Tab().超级列表框_京豆;
  // Had the old rows stayed, there would be 54. Row 0 holding shop 900 confirms that the new rows
  // start at the top.
  ASSERT_EQ(24, list->Model()->RowCount());
  EXPECT_EQ("900", list->Model()->CellText(0, 1).toStdString());
  EXPECT_EQ(138, list->header()->sectionSize(4));
}

TEST_F(GiftRunTest, ExhaustiveModeChosenDuringAListPassFollowsInTheSameRun) {
  AddShops(1, 3);
  Tab().编辑框_穷举开始ID->setText("700");
  Tab().编辑框_穷举数量->setText("2");
  QRadioButton* exhaustive = Tab().单选框_穷举模式;
  shops.OnShop([exhaustive](const std::string& id) {
    // The mode changes at shop 2, but shop 3 is still queried: the list pass finishes before the
    // exhaustive one begins.
    if (id == "2") QMetaObject::invokeMethod(exhaustive, [exhaustive] { exhaustive->click(); }, Qt::BlockingQueuedConnection);
  });
  RunToEnd(Tab().按钮_开始领取);
  // RunToEnd asks for just one new message, and each of the two passes shows its own. Waiting for
  // the second makes sure that the exhaustive pass has ended too.
  ASSERT_TRUE(test::SpinUntil([this] { return Messages().size() == 2u; }));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "700", "701"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"领取完毕，请刷新京豆数据", "领取完毕，请刷新京豆数据"}), Messages());
  EXPECT_EQ(U("702"), Tab().编辑框_穷举开始ID->text());

  // Stopped during the list pass: the exhaustive pass probes nothing but still ends the regular way.
  Tab().单选框_列表模式->click();
  Model()->Clear();
  AddShops(1, 3);
  fakes.messages->Clear();
  QPushButton* start = Tab().按钮_开始领取;
  shops.OnShop([exhaustive, start](const std::string& id) {
    if (id != "2") return;
    // Both clicks go in one call, so the worker finds the mode switched and the stop requested
    // together when it continues.
    QMetaObject::invokeMethod(exhaustive, [exhaustive, start] {
      exhaustive->click();
      start->click();
    }, Qt::BlockingQueuedConnection);
  });
  RunToEnd(Tab().按钮_开始领取);
  ASSERT_TRUE(test::SpinUntil([this] { return Messages().size() == 2u; }));
  // Five queries from the first run plus shops 1 and 2. Shop 3 and the exhaustive ids are left
  // alone after the stop.
  EXPECT_EQ(7u, shops.QueriedShops().size());
  // No id was probed, so the start id written back is the one that was there.
  EXPECT_EQ(U("702"), Tab().编辑框_穷举开始ID->text());
}

TEST_F(GiftRunTest, ListPassSkipsShopsTheAccountCollectedFromAndRecordsTheOthers) {
  RecordStores& records = *window->records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  // Only shop 2 is on record, so it must be skipped without any request to the store.
  ASSERT_TRUE(records.AddShop(2, "2026-01-01 08:00:00"));
  AddShops(1, 3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"店铺未开通礼包", "该账号领过此店铺", "店铺未开通礼包"}), Column(Tab().超级列表框_京豆, 2));
  EXPECT_EQ((std::vector<std::string>{"无礼包", "重复跳过", "无礼包"}), Column(Tab().超级列表框_京豆, 3));
  // A shop without a package is recorded as well, so a later run would skip it.
  EXPECT_TRUE(records.HasShop(1));
  EXPECT_TRUE(records.HasShop(3));

  Tab().按钮_清空本地记录->click();
  EXPECT_FALSE(records.HasShop(2));
  Run();
  // With the records cleared, shop 2 is queried again along with the others.
  EXPECT_EQ((std::vector<std::string>{"1", "3", "1", "2", "3"}), shops.QueriedShops());

  // A closed store is neither consulted nor extended, and clearing it does nothing.
  records.Close();
  Tab().按钮_清空本地记录->click();
  Run();
  // The second run had recorded all three shops, yet all three are queried once more: 5 + 3 = 8.
  EXPECT_EQ(8u, shops.QueriedShops().size());
  // Reopens the same file under the same account name to see what the clear button left in it.
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  EXPECT_TRUE(records.HasShop(2)) << "kept while the store was closed";
}

// The pass's closing message keeps its words, and the day from the ledger follows on a line of its
// own: the day's beans with this pass's in them, and the balance seen last, once one was.
TEST_F(GiftRunTest, TheClosingMessageIsFollowedByTheDaysBeansAndTheLastBalance) {
  RecordStores& records = *window->records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  shops.SetGift("2", R"({"giftList":[{"prizeType":"4","discount":"6","quota":"0","activityId":"a"}],"jshop_token":"t"})");
  AddShops(1, 2);
  Run();
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据\n今日共得京豆 6"}, Messages());
  ASSERT_TRUE(records.RecordBalance(3400, LedgerToday() + " 08:05:00"));
  ASSERT_TRUE(records.ClearShops());
  fakes.messages->Clear();
  Run();
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据\n今日共得京豆 12，余额 3400（08:05 查得）"}, Messages());
}

// The store ends the login from the third shop on: three shops it failed in a row (a shop the
// records hold is not asked and counts for nothing) have it asked, and the pass stops there.
TEST_F(GiftRunTest, APassStopsAfterAFewFailedShopsWhenTheStoreEndedTheLogin) {
  RecordStores& records = *window->records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  ASSERT_TRUE(records.AddShop(4, "2026-01-01 08:00:00"));
  AddShops(1, 10);
  for (int shop = 3; shop <= 10; ++shop) shops.SetGift(std::to_string(shop), "<html>error</html>");
  shops.OnShop([this](const std::string& id) {
    if (id == "3") shops.SetSessionValid(false);
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "5", "6"}), shops.QueriedShops());
  ASSERT_TRUE(test::SpinUntil([this] { return !window->sessions.Get()->LoggedIn(); }));
  EXPECT_TRUE(session->Ended());
}

TEST_F(GiftRunTest, ModeRadiosSwapTheControlSetsAndCheckBoxesEnableTheirBoxes) {
  const std::vector<QWidget*> listSet = {Tab().标签5, Tab().标签6, Tab().标签8, Tab().标签9, Tab().标签33,
                                         Tab().按钮_导入本地封装数据, Tab().标签_封装数据, Tab().标签_封装数据1,
                                         Tab().按钮_剪辑板导入, Tab().按钮_文件导入, Tab().选择框_指定领取初始ID,
                                         Tab().编辑框_初始ID, Tab().按钮_清空本地记录, Tab().标签2};
  const std::vector<QWidget*> exhaustiveSet = {Tab().标签_穷举次数, Tab().标签_穷举开始ID, Tab().标签_穷举功能说明,
                                               Tab().编辑框_穷举数量, Tab().编辑框_穷举开始ID};
  // The mode starts as list, so the three rounds cover the switch there, back and there again.
  for (bool exhaustive : {true, false, true}) {
    SCOPED_TRACE(exhaustive);
    (exhaustive ? Tab().单选框_穷举模式 : Tab().单选框_列表模式)->click();
    for (QWidget* w : listSet) EXPECT_EQ(!exhaustive, w->isVisibleTo(&Tab())) << w->objectName().toStdString();
    for (QWidget* w : exhaustiveSet) EXPECT_EQ(exhaustive, w->isVisibleTo(&Tab())) << w->objectName().toStdString();
  }
  // The box is hidden in exhaustive mode, but click works on a hidden control as long as it is
  // enabled.
  Tab().选择框_指定领取初始ID->click();
  EXPECT_TRUE(Tab().编辑框_初始ID->isEnabled());
  Tab().选择框_指定领取初始ID->click();
  EXPECT_FALSE(Tab().编辑框_初始ID->isEnabled());
  // Two clicks switch the interval on and off again, after which both of its boxes must be
  // disabled.
  Tab().选择框_启用关注领取间隔->click();
  Tab().选择框_启用关注领取间隔->click();
  EXPECT_FALSE(Tab().编辑框_关注领取间隔起始->isEnabled());
  EXPECT_FALSE(Tab().编辑框_关注领取间隔结束->isEnabled());
  QTest::mouseClick(Tab().标签12, Qt::RightButton);
  EXPECT_TRUE(Tab().选择框_不领取无京豆礼包->isChecked()) << "only the left button toggles";
  QTest::mouseClick(Tab().标签12, Qt::LeftButton);
  QTest::mouseClick(Tab().标签12, Qt::LeftButton);
  EXPECT_TRUE(Tab().选择框_不领取无京豆礼包->isChecked());
}

TEST_F(GiftRunTest, StartRowBeyondTheListIsCorrectedASecondAfterTheLastChange) {
  AddShops(1, 4);
  auto start = std::chrono::steady_clock::now();
  // The box for a given start row is not ticked here; the text is checked against the list
  // regardless.
  Tab().编辑框_初始ID->setText("9");
  EXPECT_TRUE(Messages().empty()) << "the window goes on meanwhile";
  ASSERT_TRUE(test::SpinUntil([this] { return !Messages().empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  EXPECT_EQ(std::vector<std::string>{"请填入一个不大于左侧列表中最大ID的整数"}, Messages());
  EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
  EXPECT_EQ(window.get(), fakes.messages->Shown()[0].parent);
  // The value is lowered to the row count, here 4.
  EXPECT_EQ(U("4"), Tab().编辑框_初始ID->text());

  // Typing goes on: only the value a second after the last change is judged.
  fakes.messages->Clear();
  Tab().编辑框_初始ID->setText("5");
  // Half the delay of the first value passes before the next edit. If the edit did not restart the
  // wait, the message would come about 500 ms after it and miss the lower bound below.
  Settle(500);
  start = std::chrono::steady_clock::now();
  Tab().编辑框_初始ID->setText("56");
  ASSERT_TRUE(test::SpinUntil([this] { return !Messages().empty(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(950));
  // Long enough for the corrected 4 to be judged as well. A second message would mean that the
  // correction was rejected or that the 5 had been judged separately.
  Settle(1100);
  EXPECT_EQ(std::vector<std::string>{"请填入一个不大于左侧列表中最大ID的整数"}, Messages());
  EXPECT_EQ(U("4"), Tab().编辑框_初始ID->text());
}

}  // namespace
}  // namespace ravo
