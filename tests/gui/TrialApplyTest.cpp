// The trial application run in the real window against a fake store over TLS: the statuses as they
// come, the window's session and the form's boxes reaching the run, the shutdown offer through the
// window, the interval box, the popup command "申请该商品" on a worker, and the account's records of
// applied trials.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "TrialStoreFake.h"
#include "support/qt/WindowSession.h"
#include "http/SessionRequest.h"
#include "records/RecordStores.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::SpinUntil;

const QString kDone = QStringLiteral("京东试用申请完成，请至网页端查看详情|提示信息");

class TrialApplyTest : public test::TrialTabTest {
 protected:
  void SetUp() override {
    test::TrialTabTest::SetUp();
    LogIn(false);
  }
  // The session of the runs, logged in or not, as the QR login would leave it.
  void LogIn(bool loggedIn = true) {
    WindowTest::LogIn("pt_key=secret; pt_pin=me", loggedIn);
  }
  std::string TryHost() const override { return store.tls.HostPort(); }

  // The interval without the one-second check, which would put anything below 5 back to 5.
  void SetInterval(const QString& seconds) {
    QSignalBlocker quiet(tab->编辑框_试用申请延迟);
    tab->编辑框_试用申请延迟->setText(seconds);
  }
  void AddRows(int n, std::initializer_list<int> checked) {
    for (int i = 1; i <= n; ++i)
      AddRow("商品" + QString::number(i), "5", "0", QString::number(100 + i), QString::number(200 + i),
             QString::number(300 + i));
    for (int row : checked) model->SetChecked(row, true);
  }
  void StartApply() { QTest::mouseClick(tab->按钮_开始申请试用, Qt::LeftButton); }
  bool ApplyEnded() { return ButtonIdle(tab->按钮_开始申请试用, "开始申请"); }
  std::vector<std::string> AppliedIds() const { return store.AppliedIds(); }
  // Triggers "申请该商品" on the selected row and waits for its answer to come back.
  void ApplySelected() {
    tab->applyItemAction->trigger();
    ASSERT_TRUE(SpinUntil([&] { return tab->applyItemAction->isEnabled(); }));
  }
  void OpenRecords() {
    ASSERT_NE(window->records->Open(dir / "records.sqlite", "tester").status, RecordStores::OpenStatus::Failed);
    ASSERT_TRUE(window->records->TrialStoreOpen());
  }
};

TEST_F(TrialApplyTest, UncheckedRowsAreSkippedAndOnlyLaterRowsWait) {
  store.SetApplyReply(R"({"success":true,"message":"申请成功！"})");
  AddRows(3, {2});
  SetInterval("1");
  const auto start = std::chrono::steady_clock::now();
  StartApply();
  EXPECT_EQ(tab->按钮_开始申请试用->text(), "停止申请");
  // Rows 1 and 2 are skipped at once; row 3 waits the interval before its application.
  ASSERT_TRUE(SpinUntil([&] { return model->CellText(2, 5) == "等待1秒"; }, 5s));
  EXPECT_EQ(Column(5), (std::vector<QString>{"跳过申请", "跳过申请", "等待1秒"}));
  EXPECT_TRUE(AppliedIds().empty());
  ASSERT_TRUE(ApplyEnded());
  EXPECT_GE(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(Column(5), (std::vector<QString>{"跳过申请", "跳过申请", "申请成功"}));
  EXPECT_EQ(Messages(), std::vector<QString>{kDone});

  // The offer of the checked row is the one applied for, with the window's session.
  EXPECT_EQ(AppliedIds(), std::vector<std::string>{"103"});
  const std::vector<test::RecordedRequest> requests = store.tls.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(test::QueryValue(requests[0].target, "venderId"), "303");
  for (const test::RecordedRequest& r : requests) EXPECT_EQ(r.Header("Cookie").value_or(""), "pt_key=secret; pt_pin=me");
  // Without the follow box no product is followed.
  EXPECT_TRUE(store.RequestsTo("/product/followProduct.action").empty());
}

TEST_F(TrialApplyTest, TheFollowBoxMakesASuccessFollowTheProduct) {
  store.SetApplyReply("申请成功");
  AddRows(2, {0});
  SetInterval("3");
  tab->选择框_申请成功关注商品->setChecked(true);
  const auto start = std::chrono::steady_clock::now();
  StartApply();
  ASSERT_TRUE(ApplyEnded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  EXPECT_EQ(Column(5), (std::vector<QString>{"申请成功", "跳过申请"}));
  const std::vector<test::RecordedRequest> follows = store.RequestsTo("/product/followProduct.action");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(test::QueryValue(follows[0].target, "productId"), "201");
}

// The statuses of the run and of the popup command go to their offers' rows, wherever those rows
// are by the time the status comes.
TEST_F(TrialApplyTest, StatusesFindTheirRowsAfterRowsAboveWentAway) {
  store.SetApplyReply("申请成功");
  AddRows(4, {0, 2});
  SetInterval("1");
  StartApply();
  ASSERT_TRUE(SpinUntil([&] { return model->CellText(2, 5) == "等待1秒"; }, 5s));
  tab->超级列表框_试用->selectRow(1);
  tab->deleteItemAction->trigger();
  ASSERT_TRUE(ApplyEnded());
  EXPECT_EQ(Column(1), (std::vector<QString>{"商品1", "商品3", "商品4"}));
  EXPECT_EQ(Column(5), (std::vector<QString>{"申请成功", "申请成功", "跳过申请"}));
  EXPECT_EQ(OfferIds(), (std::vector<std::string>{"101", "103", "104"}));

  LogIn();
  store.tls.Route("/migrate/apply", test::Reply::Ok("重复申请").Delayed(300ms));
  tab->超级列表框_试用->selectRow(2);
  tab->applyItemAction->trigger();
  // One single application at a time: the command waits for the answer.
  EXPECT_FALSE(tab->applyItemAction->isEnabled());
  tab->超级列表框_试用->selectRow(0);
  tab->deleteItemAction->trigger();
  ASSERT_TRUE(SpinUntil([&] { return tab->applyItemAction->isEnabled(); }));
  EXPECT_EQ(Column(5), (std::vector<QString>{"申请成功", "重复申请"}));
  EXPECT_EQ(AppliedIds(), (std::vector<std::string>{"101", "103", "104"}));
}

TEST_F(TrialApplyTest, EmptyListAndShutdownWithNothingChecked) {
  StartApply();
  ASSERT_TRUE(ApplyEnded());
  EXPECT_EQ(Messages(), std::vector<QString>{"请先获取试用商品再进行申请操作|提示信息"});

  fakes.messages->Clear();
  window->选择框_申请完成关机->setChecked(true);
  AddRows(2, {});
  StartApply();
  ASSERT_TRUE(ApplyEnded());
  EXPECT_EQ(Messages(), (std::vector<QString>{"你一个都没选就申请了，还敢点自动关机，你是真的皮|提示信息", kDone}));
  EXPECT_FALSE(window->时钟_自动关机->isActive());
  EXPECT_TRUE(AppliedIds().empty());
}

TEST_F(TrialApplyTest, StoppingAfterAnApplicationStillOffersTheShutdown) {
  store.SetApplyReply("申请成功");
  fakes.messages->QueueAnswer(MessageAnswer::Cancel);
  AddRows(3, {0, 1, 2});
  SetInterval("1");
  StartApply();
  ASSERT_TRUE(SpinUntil([&] { return model->CellText(1, 5) == "等待1秒"; }, 5s));
  // The box counts as it stands when the rows are done, not as it stood at the start.
  window->选择框_申请完成关机->setChecked(true);
  QTest::mouseClick(tab->按钮_开始申请试用, Qt::LeftButton);
  EXPECT_EQ(tab->按钮_开始申请试用->text(), "开始申请");
  ASSERT_TRUE(ApplyEnded());
  ASSERT_TRUE(SpinUntil([&] { return fakes.messages->Count() == 2; }, 5s));
  // The row under way is finished; the third is not started.
  EXPECT_EQ(Column(5), (std::vector<QString>{"申请成功", "申请成功", "等待申请"}));
  EXPECT_EQ(Messages(), (std::vector<QString>{
                            "本次任务完成，60秒后将自动关机，点击取消可停止本次关机事件|提示信息", kDone}));
  EXPECT_EQ(fakes.messages->Shown()[0].buttons, MessageButtons::OkCancel);
  EXPECT_FALSE(window->时钟_自动关机->isActive());  // cancelled
}

TEST_F(TrialApplyTest, IntervalBoxTakesNothingBelowFiveAndRandomIntervalDisablesIt) {
  tab->编辑框_试用申请延迟->setText("3");
  Spin(500ms);
  EXPECT_EQ(tab->编辑框_试用申请延迟->text(), "3");
  ASSERT_TRUE(SpinUntil([&] { return tab->编辑框_试用申请延迟->text() == "5"; }, 2s));
  EXPECT_EQ(Messages(), std::vector<QString>{"试用申请延迟最小为5秒，请设置一个大于5的整数|提示信息"});
  fakes.messages->Clear();
  tab->编辑框_试用申请延迟->setText("5");
  Spin(1200ms);
  EXPECT_TRUE(Messages().empty());

  QTest::mouseClick(tab->选择框_随机试用间隔, Qt::LeftButton);
  EXPECT_FALSE(tab->编辑框_试用申请延迟->isEnabled());
  QTest::mouseClick(tab->选择框_随机试用间隔, Qt::LeftButton);
  EXPECT_TRUE(tab->编辑框_试用申请延迟->isEnabled());
}

TEST_F(TrialApplyTest, PopupApplyNeedsTheLoginAndAppliesForTheSelectedRowOnly) {
  store.SetApplyReply("重复申请");
  AddRows(3, {});
  tab->超级列表框_试用->selectRow(1);
  tab->applyItemAction->trigger();
  EXPECT_EQ(Messages(), std::vector<QString>{"请先使用京东账号登陆再进行操作|提示信息"});
  EXPECT_TRUE(tab->applyItemAction->isEnabled());
  Spin(100ms);
  EXPECT_TRUE(store.tls.Requests().empty());

  fakes.messages->Clear();
  LogIn();
  SetInterval("30");
  ApplySelected();
  EXPECT_EQ(Column(5), (std::vector<QString>{"等待申请", "重复申请", "等待申请"}));
  EXPECT_EQ(AppliedIds(), std::vector<std::string>{"102"});
  // No wait, and no product follow whatever the box says.
  EXPECT_TRUE(store.RequestsTo("/product/followProduct.action").empty());
  EXPECT_TRUE(Messages().empty());
}

TEST_F(TrialApplyTest, AppliedTrialsAreRecordedAndFilteredOutLater) {
  OpenRecords();
  store.SetApplyReply("申请成功");
  AddRows(4, {0, 2});
  SetInterval("0");
  StartApply();
  ASSERT_TRUE(ApplyEnded());
  EXPECT_TRUE(window->records->HasTrial(101));
  EXPECT_TRUE(window->records->HasTrial(103));
  EXPECT_FALSE(window->records->HasTrial(102));

  // A failed application is not recorded; a repeated one is, from the popup as well.
  LogIn();
  store.SetApplyReply("活动已结束");
  tab->超级列表框_试用->selectRow(1);
  ApplySelected();
  EXPECT_EQ(model->CellText(1, 5), "申请失败");
  EXPECT_FALSE(window->records->HasTrial(102));
  store.SetApplyReply("重复申请");
  tab->超级列表框_试用->selectRow(3);
  ApplySelected();
  EXPECT_TRUE(window->records->HasTrial(104));

  fakes.messages->Clear();
  QTest::mouseClick(tab->按钮_过滤已申请试用, Qt::LeftButton);
  EXPECT_EQ(OfferIds(), std::vector<std::string>{"102"});
  EXPECT_EQ(Column(1), std::vector<QString>{"商品2"});
  EXPECT_EQ(Messages(), std::vector<QString>{"共过滤过3条已申请试用|提示信息"});
  fakes.messages->Clear();
  QTest::mouseClick(tab->按钮_过滤已申请试用, Qt::LeftButton);
  EXPECT_EQ(Messages(), std::vector<QString>{"本地记录中未发现已申请条目|提示信息"});

  // "清空本地记录" empties them.
  QTest::mouseClick(tab->按钮_试用清除本地记录, Qt::LeftButton);
  EXPECT_FALSE(window->records->HasTrial(101));
  EXPECT_FALSE(window->records->HasTrial(104));
}

}  // namespace
}  // namespace ravo
