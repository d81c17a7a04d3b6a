// The real window's login notice through a real notification service: a remembered login the
// store ends while the person works in another window is told once, with its action; the action,
// chosen in the service's own menu, brings the window up on its QR code. While the person looks at
// the window, the service is told nothing.
// GLib names a member "signals", which Qt makes a keyword: its headers come first.
#include "support/NotificationServicePeer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "notify/DesktopNotifier.h"
#include "notify/Notices.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/WindowTest.h"
#include "ui/AccountPanel.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::BusPeer;
using test::RecordedRequest;
using test::Reply;

constexpr char kNick[] = "jd_nick";

std::string Png() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The store's login pages and its account check, which knows the session until told otherwise.
class LoginStore {
 public:
  LoginStore() {
    server.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
  }
  void KnowSession(bool known) {
    std::lock_guard lock(mutex_);
    known_ = known;
  }
  int QrCodes() const {
    std::lock_guard lock(mutex_);
    return qrCodes_;
  }

  test::FakeServer server{test::FakeServer::Transport::Tls};

 private:
  Reply Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const std::string path = request.Path();
    if (path == "/show") {
      ++qrCodes_;
      return Reply::Ok(Png()).AddHeader("Set-Cookie", "wlfstk_smdl=" + std::string(31, 'a') +
                                                          std::to_string(qrCodes_ % 10) + "; Path=/");
    }
    if (path == "/check") return Reply::Ok(R"(jQuery1({"code":201,"msg":"二维码未扫描"}))");
    if (path == "/user/petName/getUserInfoForMiniJd.action")
      return Reply::Ok(known_ ? R"(jsonpUserinfo({"nickName":"jd_nick","realName":"jd_nick","imgUrl":""}))"
                              : "jsonpUserinfo({})");
    if (path == "/2014/data/account/profile.action") return Reply::Ok(R"({"jingdou":"128"})");
    return Reply::Ok();
  }

  mutable std::mutex mutex_;
  bool known_ = true;
  int qrCodes_ = 0;
};

// Only the harness gives a bus whose notification service is one of the test's own, on a virtual
// screen; on any other bus the notices would land on somebody's desktop.
bool UnderOwnNotificationService() { return std::getenv("NOTIFICATION_MENU_LOG") != nullptr; }

class WindowNoticeTest : public test::WindowTest {
 protected:
  void SetUp() override {
    if (!UnderOwnNotificationService())
      GTEST_SKIP() << "needs the private notification service: run it under tests/notify/with-notification-service";
    for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost, HostRole::HomeHost, HostRole::MainSiteHost,
                          HostRole::FollowHost, HostRole::ImageHost})
      ASSERT_TRUE(fakes.services.hosts.Set(role, store.server.HostPort()));
    fakes.services.notifier = MakeDesktopNotifier();
    // The timer's login, kept in the keyring: the window starts with it.
    fakes.vault->Store(RememberedAccountKey(kNick), kNick, "pt_key=kept");
    ASSERT_TRUE(SaveRememberedAccount(fakes.services.settingsPath, kNick));
    person = std::make_unique<BusPeer>();
    person->CallService("NotificationCloseAll");
    historyBefore = test::ServiceHistory(*person).size();
    menuBefore = test::FileText(std::getenv("NOTIFICATION_MENU_LOG")).size();

    OpenWindow().show();
    ASSERT_TRUE(test::SpinUntil([this] { return window->sessions.Get()->LoggedIn(); }));
  }
  void TearDown() override {
    WindowTest::TearDown();
    if (person) person->CallService("NotificationCloseAll");
  }

  // The store forgets the login and the window's keep-alive finds out; the window is back on a
  // code of its own.
  void StoreEndsTheLogin() {
    QSignalSpy codeShown(window->account, &AccountPanel::loginStarted);
    store.KnowSession(false);
    window->account->SendHeartbeat();
    ASSERT_TRUE(codeShown.wait(5000));
    ASSERT_FALSE(window->sessions.Get()->LoggedIn());
  }

  // The notifications the service has shown since the test began, once closed: the window (and its
  // workers) must have gone first, so that a late one would be among them.
  std::vector<test::Shown> ShownSinceStart() {
    person->CallService("NotificationCloseAll");
    std::vector<test::Shown> history = test::ServiceHistory(*person);
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(historyBefore));
    return history;
  }
  std::string MenuSinceStart() const { return test::FileText(std::getenv("NOTIFICATION_MENU_LOG")).substr(menuBefore); }

  LoginStore store;
  std::unique_ptr<BusPeer> person;
  size_t historyBefore = 0;
  size_t menuBefore = 0;
};

TEST_F(WindowNoticeTest, ALoginEndedWhileThePersonIsElsewhereIsShownOnceAndItsActionBringsUpTheCode) {
  // The person works in another window.
  QWidget elsewhere;
  elsewhere.show();
  elsewhere.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
  ASSERT_FALSE(window->isActiveWindow());

  StoreEndsTheLogin();
  // On the screen, where the service's menu finds it.
  ASSERT_TRUE(test::SpinUntil([this] { return test::ServiceCount(*person, "displayedLength") > 0; }, 10s));
  EXPECT_FALSE(window->isActiveWindow());

  // The person opens the service's menu on the notification and chooses what it offers.
  person->CallService("ContextMenuCall");
  ASSERT_TRUE(test::SpinUntil([this] { return window->isActiveWindow(); }, 10s));
  EXPECT_TRUE(window->图片框_二维码->isVisible());
  EXPECT_FALSE(window->sessions.Get()->LoggedIn());

  window.reset();
  const std::vector<test::Shown> shown = ShownSinceStart();
  ASSERT_EQ(1u, shown.size());
  const Notification notice = LoginEndedNotice(kNick);
  EXPECT_EQ("青禾坊ravo", shown[0].appName);
  EXPECT_EQ(notice.summary, shown[0].summary);
  EXPECT_EQ(NotificationBodyText(notice.body), shown[0].body);
  // The menu offered one choice, the notice's, and the person took it.
  const std::string menu = MenuSinceStart();
  EXPECT_EQ(1, std::count(menu.begin(), menu.end(), '#')) << menu;
  EXPECT_NE(std::string::npos, menu.find("#扫码登陆 (" + notice.summary + ") [" + std::to_string(shown[0].id) +
                                         ",default]"))
      << menu;
  // The reminder of the day is taken: the timer's runs tell of this login no more today.
  EXPECT_TRUE(LoadLoginHealth(fakes.services.settingsPath, RememberedAccountKey(kNick)).reminded.has_value());
}

TEST_F(WindowNoticeTest, WhileThePersonLooksAtTheWindowTheServiceIsToldNothing) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

  StoreEndsTheLogin();
  EXPECT_TRUE(window->图片框_二维码->isVisible());
  window.reset();
  EXPECT_EQ(0u, test::ServiceCount(*person, "displayedLength") + test::ServiceCount(*person, "waitingLength"));
  EXPECT_TRUE(ShownSinceStart().empty());
}

}  // namespace
}  // namespace ravo
