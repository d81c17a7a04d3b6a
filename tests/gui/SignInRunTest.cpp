// The sign-in run in the real window against a fake store and publisher, and the page text rules:
// the result block as a browser's outer text, blank lines and blanks removed.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include <thread>

#include "GiftFakeStore.h"
#include "notify/Notices.h"
#include "signin/SignInApi.h"
#include "ui/SignInTab.h"

namespace ravo {
namespace {

using test::U;

// Fills the sign-in list by hand and drives its start button; the window, the fake shops and the
// message helpers come from the base fixture.
class SignInRunTest : public test::StoreWindowTest {
 protected:
  SignInTab& Tab() { return *window->signInTab; }
  ReportListModel* Model() { return Tab().超级列表框_签到->Model(); }
  void AddShops(int count) {
    // Number and shop id are both i, so row i - 1 belongs to shop i. The result column is left out
    // and stays empty until the run reaches the row.
    for (int i = 1; i <= count; ++i) Model()->AddRow({QString::number(i), QString::number(i)});
  }
  void Run() { RunToEnd(Tab().按钮_签到开始领取); }
};

TEST_F(SignInRunTest, EmptyListAndStartChecks) {
  LogIn("pt_key=k1", false);
  Tab().按钮_签到开始领取->click();
  LogIn();
  Run();
  EXPECT_EQ((std::vector<std::string>{"请先登陆京东账号", "请先导入签到店铺数据"}), Messages());
  for (const auto& m : fakes.messages->Shown()) EXPECT_EQ(U("提示信息"), m.title);
  EXPECT_EQ(window.get(), fakes.messages->Shown()[1].parent);
}

TEST_F(SignInRunTest, EachShopsResultIsWrittenAndOnlyRealYieldsAreReported) {
  // The blanks inside the lines go, the empty line made by the double <br> is dropped, and the two
  // lines left are joined with \r\n.
  shops.SetSignInPage("1", "<html><body><div class=\"big\">\r\n  获得 5 京豆<br><br>\r\n 积分 10 \r\n</div></body></html>");
  // Blanks, a non-breaking one and a picture leave no text, which counts as no prize. Shop 3 gets
  // no page here and ends the same way.
  shops.SetSignInPage("2", "<div class=\"big\"> <span>  </span>&nbsp;<img src=\"x.png\"></div>");
  AddShops(3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"获得5京豆\r\n积分10", "未中奖", "未中奖"}), Column(Tab().超级列表框_签到, 2));
  auto reports = shops.Reports();
  ASSERT_EQ(1u, reports.size());
  EXPECT_NE(std::string::npos, reports[0].find("type=1&"));
  EXPECT_NE(std::string::npos, reports[0].find("shopid=1&"));
  EXPECT_EQ(std::vector<std::string>{"全部签到完成，请刷新京豆数据"}, Messages());
  // Every page is requested with the session.
  for (const auto& r : shops.store.Requests()) {
    // rfind with position 0 tests whether the path starts with the prefix.
    if (r.Path().rfind("/shopSign-", 0) == 0) {
      EXPECT_TRUE(r.Header("Cookie").has_value());
    }
  }
}

TEST_F(SignInRunTest, StopAfterTheThirdShopLeavesTheRestUntouched) {
  AddShops(10);
  shops.OnShop([this](const std::string& id) {
    if (id != "3") return;
    QPushButton* button = Tab().按钮_签到开始领取;
    // The blocking call returns after the window thread has handled the click, so the stop is in
    // force before this hook ends. It has to come from another thread; on the window thread it
    // would wait for itself.
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::BlockingQueuedConnection);
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
  const auto results = Column(Tab().超级列表框_签到, 2);
  // Shop 3 was in hand when the stop came and still gets its result; the rows of shops 4 to 10
  // keep an empty cell.
  EXPECT_EQ((std::vector<std::string>{"未中奖", "未中奖", "未中奖", "", "", "", "", "", "", ""}), results);
  EXPECT_EQ(std::vector<std::string>{"全部签到完成，请刷新京豆数据"}, Messages());
}

// The store ends the login while a run goes on: after a few failed shops in a row the store is asked,
// the run stops as at a logout, the window comes back to the code as after a refused session check,
// and the person, who is not looking at the window, hears of it once, with the action that brings the
// window up.
TEST_F(SignInRunTest, ALoginTheStoreEndsDuringARunStopsItAndBringsTheCodeBackWithOneNotice) {
  AddShops(10);
  for (int shop = 3; shop <= 10; ++shop) shops.SetSignInReply(std::to_string(shop), test::Reply::WithStatus(500));
  shops.OnShop([this](const std::string& id) {
    if (id == "3") shops.SetSessionValid(false);
  });
  Run();
  ASSERT_TRUE(test::SpinUntil([this] { return fakes.messages->Count() == 2; }));
  // The watch's word reaches the window before the run's end.
  EXPECT_EQ((std::vector<std::string>{"登陆信息已过期，请重新登陆", "全部签到完成，请刷新京豆数据"}), Messages());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), shops.QueriedShops());
  EXPECT_TRUE(session->Ended());
  EXPECT_FALSE(window->sessions.Get()->LoggedIn());
  EXPECT_TRUE(window->图片框_二维码->isVisibleTo(window.get()));
  EXPECT_FALSE(window->按钮_退出->isVisibleTo(window.get()));

  ASSERT_TRUE(test::SpinUntil([this] { return fakes.notifier->Sent().size() == 1; }));
  const Notification notice = fakes.notifier->Sent()[0];
  EXPECT_EQ(LoginEndedNotice("").summary, notice.summary);
  ASSERT_EQ(1u, notice.actions.size());
  EXPECT_EQ(kLoginActionKey, notice.actions[0].key);
  EXPECT_EQ("扫码登陆", notice.actions[0].label);

  // The notifier calls from a thread of its own.
  std::thread([this] { fakes.notifier->Invoke(1, kLoginActionKey); }).join();
  ASSERT_TRUE(test::SpinUntil([this] { return window->isActiveWindow(); }));
  EXPECT_TRUE(window->图片框_二维码->isVisible());
  EXPECT_EQ(1u, fakes.notifier->Sent().size());

  // A click that comes once the window has gone reaches nothing.
  WaitForLoginFetches();
  window.reset();
  fakes.notifier->Invoke(1, kLoginActionKey);
}

// A run that went through asks the store nothing more; one that ends on fewer failures than the
// watch waits for asks once at its end. A person looking at the window is told there only.
TEST_F(SignInRunTest, ARunEndingOnFailuresAsksOnceWhetherTheLoginEnded) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto sessionChecks = [this] {
    size_t count = 0;
    for (const auto& r : shops.store.Requests()) count += r.Path() == "/user/petName/getUserInfoForMiniJd.action";
    return count;
  };
  AddShops(3);
  const size_t checksBefore = sessionChecks();
  Run();
  EXPECT_EQ(checksBefore + 1, sessionChecks()) << "only the press's own check";

  fakes.messages->Clear();
  shops.SetSignInReply("3", test::Reply::WithStatus(500));
  shops.OnShop([this](const std::string& id) {
    if (id == "3") shops.SetSessionValid(false);
  });
  Run();
  ASSERT_TRUE(test::SpinUntil([this] { return fakes.messages->Count() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"全部签到完成，请刷新京豆数据", "登陆信息已过期，请重新登陆"}), Messages());
  EXPECT_EQ(checksBefore + 3, sessionChecks());
  EXPECT_TRUE(session->Ended());
  EXPECT_TRUE(window->图片框_二维码->isVisible());
  EXPECT_TRUE(fakes.notifier->Sent().empty());
}

}  // namespace
}  // namespace ravo
