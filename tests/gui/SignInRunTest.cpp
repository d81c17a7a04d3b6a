// The sign-in run in the real window against a fake store and publisher, and the page text rules:
// the result block as a browser's outer text, blank lines and blanks removed.
#include <gtest/gtest.h>

#include <QPushButton>

#include <thread>

#include "GiftFakeStore.h"
#include "notify/Notices.h"
#include "signin/SignInApi.h"
#include "ui/SignInTab.h"

namespace ravo {
namespace {

using test::U;

class SignInRunTest : public test::StoreWindowTest {
 protected:
  SignInTab& Tab() { return *window->signInTab; }
  ReportListModel* Model() { return Tab().超级列表框_签到->Model(); }
  void AddShops(int count) {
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
  shops.SetSignInPage("1", "<html><body><div class=\"big\">\r\n  获得 5 京豆<br><br>\r\n 积分 10 \r\n</div></body></html>");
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
    QMetaObject::invokeMethod(button, [button] { button->click(); }, Qt::BlockingQueuedConnection);
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
  const auto results = Column(Tab().超级列表框_签到, 2);
  EXPECT_EQ((std::vector<std::string>{"未中奖", "未中奖", "未中奖", "", "", "", "", "", "", ""}), results);
  EXPECT_EQ(std::vector<std::string>{"全部签到完成，请刷新京豆数据"}, Messages());
}

// The store ends the login while a run goes on: the window comes back to the code as after a refused
// session check, and the person, who is not looking at the window, hears of it once, with the action
// that brings the window up.
TEST_F(SignInRunTest, ALoginTheStoreEndsDuringARunBringsTheCodeBackWithOneNotice) {
  AddShops(3);
  shops.OnShop([this](const std::string& id) {
    if (id == "2") shops.SetSessionValid(false);
  });
  Run();
  ASSERT_TRUE(test::SpinUntil([this] { return fakes.messages->Count() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"全部签到完成，请刷新京豆数据", "登陆信息已过期，请重新登陆"}), Messages());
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
}

}  // namespace
}  // namespace ravo
