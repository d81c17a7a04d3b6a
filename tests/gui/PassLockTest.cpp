// One pass at a time per account in the real window: while another process holds the logged-in
// account's pass lock, the gift, sign-in and trial application buttons say so and start nothing;
// a run the window starts holds the lock until it ends.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "GiftFakeStore.h"
#include "session/PassLock.h"
#include "ui/GiftTab.h"
#include "ui/SignInTab.h"
#include "ui/TrialTab.h"

namespace ravo {
namespace {

using test::U;

class PassLockWindowTest : public test::StoreWindowTest {
 protected:
  void SetUp() override {
    test::StoreWindowTest::SetUp();
    for (HostRole role : {HostRole::TryHost, HostRole::FollowSoaHost, HostRole::FollowHost})
      ASSERT_TRUE(fakes.services.hosts.Set(role, shops.store.HostPort()));
    // The store's nick name of the account, as a completed login announces it; its records open.
    QSignalSpy opened(window.get(), &MainWindow::recordsOpened);
    emit window->account->loggedIn(U("jd_nick"));
    ASSERT_TRUE(opened.wait(5000));
    fakes.messages->Clear();
  }
  // Requests the window sent other than its login page fetches.
  size_t StoreRequests() const {
    size_t count = shops.publisher.Requests().size();
    for (const auto& r : shops.store.Requests()) count += r.Path() != "/common/loginPage";
    return count;
  }
};

TEST_F(PassLockWindowTest, ARunOfAnAccountWhosePassRunsElsewhereDoesNotStart) {
  window->giftTab->超级列表框_京豆->Model()->AddRow({"1", "1", {}, U("等待获取")});
  window->signInTab->超级列表框_签到->Model()->AddRow({"1", "1"});
  TrialListing offer;
  offer.offer.id = "1001";
  offer.offer.shopId = "3001";
  window->trialTab->AddOffers({offer});
  window->trialTab->超级列表框_试用->Model()->SetChecked(0, true);

  struct Case {
    const char* name;
    QPushButton* button;
    const char* idle;
  };
  const Case cases[] = {
      {"gifts", window->giftTab->按钮_开始领取, "开始领取"},
      {"sign-in", window->signInTab->按钮_签到开始领取, "开始领取"},
      {"trial applications", window->trialTab->按钮_开始申请试用, "开始申请"},
  };
  PassLock elsewhere = PassLock::Take(dir.path(), "jd_nick");
  ASSERT_TRUE(elsewhere.Held());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes.messages->Clear();
    c.button->click();
    ASSERT_TRUE(test::SpinUntil([this] { return fakes.messages->Count() == 1 && !window->busy.IsBusy(); }));
    ASSERT_EQ(1u, fakes.messages->Shown().size());
    EXPECT_EQ(U("账号 jd_nick 的另一个任务正在运行，请等它结束后再开始"), fakes.messages->Shown()[0].text);
    EXPECT_EQ(U("提示信息"), fakes.messages->Shown()[0].title);
    EXPECT_EQ(window.get(), fakes.messages->Shown()[0].parent);
    EXPECT_EQ(U(c.idle), c.button->text());
    EXPECT_EQ(0u, StoreRequests()) << "not even the session check";
  }
}

TEST_F(PassLockWindowTest, AWindowRunHoldsTheAccountsLockUntilItEnds) {
  window->giftTab->超级列表框_京豆->Model()->AddRow({"1", "1", {}, U("等待获取")});
  // Another account's pass does not hold this one up.
  PassLock other = PassLock::Take(dir.path(), "jd_other");
  ASSERT_TRUE(other.Held());
  std::optional<PassLock::Status> duringRun;
  shops.OnShop([&](const std::string&) { duringRun = PassLock::Take(dir.path(), "jd_nick").status(); });
  RunToEnd(window->giftTab->按钮_开始领取);
  // The account's records are open: the day from its ledger follows the closing words.
  EXPECT_EQ(std::vector<std::string>{"领取完毕，请刷新京豆数据\n今日共得京豆 0"}, Messages());
  EXPECT_EQ(std::optional(PassLock::Status::Busy), duringRun) << "a terminal pass would have run beside it";
  EXPECT_TRUE(PassLock::Take(dir.path(), "jd_nick").Held()) << "let go when the run ended";
}

}  // namespace
}  // namespace ravo
