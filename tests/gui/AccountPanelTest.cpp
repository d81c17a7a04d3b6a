// The account panel in the real window against a fake store over TLS: the QR login with each poll
// answer, a code that does not come, a refused ticket, the bean refresh, logout, the session check of
// the runs and the unfollow button.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ui/AccountPanel.h"
#include "support/qt/SpinUntil.h"
#include "app/MainWindow.h"
#include "text/Gbk.h"
#include "notify/Notices.h"
#include "records/RecordStores.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "settings/SettingsFile.h"
#include "support/FakeServer.h"
#include "support/LedgerRows.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"

namespace ravo {
namespace {

using test::RecordedRequest;
using test::Reply;

// A real encoded image is needed because the tests check that the panel's pixmaps are not null.
// The string takes the length from the byte array, so zero bytes inside the PNG survive.
std::string Png(QColor colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// 31 letters and one digit make the 32 characters that TokenOf cuts out. Token(1) and Token(2)
// differ in the last one; after ten codes the tokens repeat.
std::string Token(int n) { return std::string(31, 'a') + static_cast<char>('0' + n % 10); }

// The store's login and account pages. Every QR code carries a new token; poll answers come from a
// script, and "未扫描" once the script is used up.
class FakeStore {
 public:
  explicit FakeStore(test::FakeServer& server) {
    server.SetHandler([this](const RecordedRequest& request) { return Answer(request); });
  }

  void ScriptPolls(std::vector<std::string> answers) {
    std::lock_guard lock(mutex_);
    polls_.insert(polls_.end(), answers.begin(), answers.end());
  }
  void AcceptTicket(bool accept) {
    std::lock_guard lock(mutex_);
    acceptTicket_ = accept;
  }
  void KnowSession(bool known) {
    std::lock_guard lock(mutex_);
    sessionKnown_ = known;
  }
  // A session carrying "pt_key=<key>" is that account's ("" for one the store has ended), whatever
  // KnowSession and ReportNickName say of the others.
  void KnowSessionOf(const std::string& key, const std::string& nickName) {
    std::lock_guard lock(mutex_);
    sessionsByKey_[key] = nickName;
  }
  // The account the store reports, as a JSON string's content.
  void ReportNickName(const std::string& json) {
    std::lock_guard lock(mutex_);
    nickJson_ = Utf8ToGbk(json);
  }
  // The follow list of the next unfollow; its second batch goes unanswered when asked to.
  void SetFollowedShops(std::string reply, bool dropSecondBatch) {
    std::lock_guard lock(mutex_);
    follows_ = std::move(reply);
    dropSecondBatch_ = dropSecondBatch;
    batches_ = 0;
  }
  int QrCodes() const {
    std::lock_guard lock(mutex_);
    return qrCodes_;
  }
  // The next `count` code requests get an error page instead of a code.
  void FailCodes(int count) {
    std::lock_guard lock(mutex_);
    codeFailures_ = count;
  }

 private:
  Reply Answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    std::string path = request.Path();
    if (path == "/show") {
      if (codeFailures_ > 0) {
        --codeFailures_;
        return Reply::WithStatus(500, "<html>busy</html>");
      }
      ++qrCodes_;
      return Reply::Ok(Png(qrCodes_ % 2 ? Qt::black : Qt::darkBlue))
          .AddHeader("Set-Cookie", "wlfstk_smdl=" + Token(qrCodes_) + "; Path=/");
    }
    if (path == "/check") {
      std::string answer = "jQuery1({\"code\":201,\"msg\":\"二维码未扫描\"})";
      if (!polls_.empty()) {
        answer = polls_.front();
        polls_.pop_front();
      }
      return Reply::Ok(answer);
    }
    if (path == "/uc/qrCodeTicketValidation")
      return Reply::Ok(acceptTicket_ ? R"({"returnCode":0,"url":"/"})" : R"({"returnCode":1})")
          .AddHeader("Set-Cookie", "pt_key=session; Path=/");
    if (path == "/user/petName/getUserInfoForMiniJd.action") {
      std::string nick = sessionKnown_ ? nickJson_ : "";
      const std::string cookies = request.Header("Cookie").value_or("");
      for (const auto& [key, owner] : sessionsByKey_)
        if (cookies.find("pt_key=" + key) != std::string::npos) nick = owner;
      if (nick.empty()) return Reply::Ok("jsonpUserinfo({})");
      return Reply::Ok("jsonpUserinfo({\"nickName\":\"" + nick + "\",\"realName\":\"" + Utf8ToGbk("青禾") +
                       "\",\"imgUrl\":\"//" + request.Header("Host").value_or("") + "/avatar.png\"})");
    }
    if (path == "/avatar.png") return Reply::Ok(Png(Qt::red));
    if (path == "/2014/data/account/profile.action") return Reply::Ok(R"({"jingdou":"128"})");
    if (path == "/uc/login") return Reply::Ok("bye").AddHeader("Set-Cookie", "pt_key=; Path=/");
    if (path == "/follow/vender/qryCategories.do") return Reply::Ok(follows_);
    if (path == "/follow/vender/batchUnfollow.do") {
      ++batches_;
      if (!dropSecondBatch_) return Reply::Ok(R"({"success":true})");
      if (batches_ == 2) return Reply::Reset();
      // The reset must come on a fresh connection, or it reads as a stale kept-alive one and the
      // request is sent again.
      return Reply::Ok(R"({"success":true})").CloseAfter();
    }
    return Reply::Ok();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> polls_;
  bool acceptTicket_ = true;
  bool sessionKnown_ = true;
  std::map<std::string, std::string> sessionsByKey_;
  std::string nickJson_ = "jd_nick";
  std::string follows_;
  bool dropSecondBatch_ = false;
  int qrCodes_ = 0;
  int codeFailures_ = 0;
  int batches_ = 0;
};

class AccountPanelTest : public test::WindowTest {
 protected:
  void SetUp() override {
    for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost, HostRole::HomeHost,
                          HostRole::MainSiteHost, HostRole::FollowHost, HostRole::ImageHost})
      fakes.services.hosts.Set(role, server.HostPort());
  }
  std::vector<std::string> Requests(const std::string& path) const {
    std::vector<std::string> found;
    for (const auto& request : server.Requests())
      if (request.Path() == path) found.push_back(request.target);
    return found;
  }
  static std::string TokenOf(const std::string& target) {
    size_t at = target.find("token=");
    return at == std::string::npos ? "" : target.substr(at + 6, 32);
  }
  // Waits for the login start under way (the creation's, or the one `start` makes) to show its code.
  static void AwaitCode(MainWindow& window, const std::function<void()>& start = {}) {
    QSignalSpy spy(window.account, &AccountPanel::loginStarted);
    if (start) start();
    ASSERT_TRUE(spy.wait(5000));
  }
  // One poll, whose answer comes back from a worker.
  static void Poll(MainWindow& window) {
    QSignalSpy answered(window.account, &AccountPanel::pollAnswered);
    window.account->PollTick();
    ASSERT_TRUE(answered.wait(5000));
  }
  // Logs the window in through the poll; the account's records are open (or failed to) afterwards.
  void LogIn(MainWindow& window) {
    QSignalSpy opened(&window, &MainWindow::recordsOpened);
    store.ScriptPolls({R"(jQuery1({"code":200,"ticket" : "T-1"}))"});
    Poll(window);
    ASSERT_TRUE(window.sessions.Get()->LoggedIn());
    ASSERT_TRUE(opened.count() > 0 || opened.wait(5000));
  }

  // The server comes before the store, whose constructor installs its handler there.
  test::FakeServer server{test::FakeServer::Transport::Tls};
  FakeStore store{server};
};

// A login kept in the keyring on request: the window starts with it when the store still knows it,
// falls back to the code when it does not, and a logout forgets it.
TEST_F(AccountPanelTest, ARememberedLoginIsUsedWhileTheStoreKnowsItAndForgottenAtLogout) {
  const std::filesystem::path settings = fakes.services.settingsPath;
  struct Case {
    const char* what;
    bool remember;
    bool known;
    bool loggedIn;
  };
  const Case cases[] = {
      {"remembered and known", true, true, true},
      {"remembered but refused", true, false, false},
      {"kept but not remembered", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.vault->Store("jd_nick", "", "pt_key=kept");
    if (c.remember) SaveRememberedAccount(settings, "jd_nick");
    else ForgetRememberedAccount(settings);
    store.KnowSession(c.known);
    const int codesBefore = store.QrCodes();
    MainWindow window(fakes.services);
    window.show();
    if (c.loggedIn) {
      QSignalSpy opened(&window, &MainWindow::recordsOpened);
      ASSERT_TRUE(test::SpinUntil([&] { return window.sessions.Get()->LoggedIn(); }));
      ASSERT_TRUE(opened.count() > 0 || opened.wait(5000));
      EXPECT_EQ(codesBefore, store.QrCodes()) << "a code was fetched for a kept login";
      EXPECT_EQ(QStringLiteral("用户名：青禾"), window.标签_登陆用户名->text());
      EXPECT_TRUE(window.按钮_退出->isVisible());
      EXPECT_FALSE(window.时钟1->isActive());

      window.account->Logout();
      AwaitCode(window);
      EXPECT_TRUE(test::SpinUntil([&] { return !fakes.vault->Holds("jd_nick"); }));
      EXPECT_TRUE(test::SpinUntil([&] { return !LoadRememberedAccount(settings); }));
    } else {
      AwaitCode(window);
      EXPECT_FALSE(window.sessions.Get()->LoggedIn());
      EXPECT_EQ(codesBefore + 1, store.QrCodes());
      EXPECT_EQ(std::string::npos, window.sessions.Get()->Cookies().Text().find("pt_key=kept"));
      EXPECT_TRUE(fakes.vault->Holds("jd_nick")) << "only a logout forgets a kept login";
    }
  }
}

// A nick name the settings file would change is found again by its key; a logout whose delete the
// keyring refuses leaves the login remembered, so that a later logout can still delete the item.
TEST_F(AccountPanelTest, AKeptLoginIsFoundByItsKeyAndStaysRememberedWhileItsItemCannotBeDeleted) {
  const std::filesystem::path settings = fakes.services.settingsPath;
  const std::string nick = " 青禾 \"x\"";
  const std::string key = RememberedAccountKey(nick);
  store.ReportNickName(R"( 青禾 \"x\")");
  fakes.vault->Store(key, nick, "pt_key=kept");
  ASSERT_TRUE(SaveRememberedAccount(settings, nick));
  {
    MainWindow window(fakes.services);
    window.show();
    ASSERT_TRUE(test::SpinUntil([&] { return window.sessions.Get()->LoggedIn(); }));
    fakes.vault->Refuse(test::FakeVault::kDelete, KeyringStatus::Locked);
    window.account->Logout();
    AwaitCode(window);
  }  // the window joins its workers, the logout's among them
  EXPECT_TRUE(fakes.vault->Holds(key));
  EXPECT_EQ((RememberedAccount{nick, key}), LoadRememberedAccount(settings));
}

TEST_F(AccountPanelTest, QrLoginFollowsEachPollAnswerUntilTheTicketIsAccepted) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  // Creation: login page, one QR code shown, the poll ticking every second, awaiting scan.
  EXPECT_EQ(1u, Requests("/common/loginPage").size());
  EXPECT_EQ(1, store.QrCodes());
  EXPECT_FALSE(window.图片框_二维码->pixmap().isNull());
  EXPECT_TRUE(window.时钟1->isActive());
  EXPECT_EQ(kPollPeriodMs, window.时钟1->interval());
  EXPECT_EQ(QStringLiteral("请用APP扫码登陆"), window.标签_登陆状态->text());
  EXPECT_TRUE(window.图片框_二维码->isVisible());
  EXPECT_FALSE(window.按钮_退出->isVisible());
  EXPECT_FALSE(window.按钮_店铺取关->isVisible());

  // One answer for each Poll below: not scanned, confirm on the phone, expired, an unknown text
  // and the ticket.
  store.ScriptPolls({"jQuery1({\"msg\":\"二维码未扫描\"})", "jQuery1({\"msg\":\"请在手机上确认登录\"})",
                     "jQuery1({\"msg\":\"二维码过期\"})", "jQuery1({\"msg\":\"busy\"})",
                     R"(jQuery1({"code":200,"ticket" : "T-42"}))"});
  Poll(window);
  EXPECT_EQ(QStringLiteral("等待客户端扫码"), window.标签_登陆状态->text());
  // The cache key identifies the picture's content. While it stays the same the panel has not set
  // another code.
  qint64 firstCode = window.图片框_二维码->pixmap().cacheKey();
  Poll(window);
  EXPECT_EQ(QStringLiteral("请在客户端确认登陆"), window.标签_登陆状态->text());
  EXPECT_EQ(firstCode, window.图片框_二维码->pixmap().cacheKey());
  EXPECT_EQ(1, store.QrCodes());
  // The new code is fetched as part of handling the answer, so it is already counted when
  // pollAnswered arrives. The caption goes back from confirming to waiting for a scan.
  Poll(window);  // expired: a new code and token
  EXPECT_EQ(2, store.QrCodes());
  EXPECT_NE(firstCode, window.图片框_二维码->pixmap().cacheKey());
  EXPECT_EQ(QStringLiteral("等待客户端扫码"), window.标签_登陆状态->text());
  Poll(window);  // anything else changes nothing
  EXPECT_EQ(QStringLiteral("等待客户端扫码"), window.标签_登陆状态->text());
  Poll(window);  // the ticket

  std::vector<std::string> polls = Requests("/check");
  // There are exactly five polls, one for each call. The third, with index 2, still carried the
  // first token and was told that it had expired; the fourth already carries the second.
  ASSERT_EQ(5u, polls.size());
  EXPECT_EQ(Token(1), TokenOf(polls[2]));
  EXPECT_EQ(Token(2), TokenOf(polls[3]));
  ASSERT_EQ(1u, Requests("/uc/qrCodeTicketValidation").size());
  // T-42 is taken out of the reply without its quotes and passed on as t.
  EXPECT_EQ("/uc/qrCodeTicketValidation?t=T-42", Requests("/uc/qrCodeTicketValidation")[0]);

  EXPECT_TRUE(window.sessions.Get()->LoggedIn());
  EXPECT_EQ(QStringLiteral("登陆成功"), window.标签_登陆状态->text());
  EXPECT_EQ(QStringLiteral("用户名：青禾"), window.标签_登陆用户名->text());
  // The bean count is loaded as part of the login, without a click on refresh.
  EXPECT_EQ(QStringLiteral("128"), window.标签_京豆数量->text());
  EXPECT_FALSE(window.图片框_用户头像->pixmap().isNull());
  EXPECT_FALSE(window.图片框_二维码->isVisible());
  EXPECT_FALSE(window.标签_扫码登陆提示->isVisible());
  for (QWidget* w : std::initializer_list<QWidget*>{window.图片框_用户头像, window.标签_登陆用户名,
                                                      window.按钮_退出, window.按钮_店铺取关})
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
  // The poll has stopped for good; the keep-alive runs instead.
  EXPECT_FALSE(window.时钟1->isActive());
  EXPECT_TRUE(window.时钟_心跳包->isActive());
  EXPECT_EQ(kHeartbeatPeriodMs, window.时钟_心跳包->interval());
  // The wait is longer than the one-second poll period, so a timer still running would have sent a
  // sixth request.
  QTest::qWait(1300);
  EXPECT_EQ(5u, Requests("/check").size());
}

// A window started before the network is up: no code, so no poll; the code is asked for again with
// a growing pause, one line on stderr says so, and the first code that comes starts the poll.
TEST_F(AccountPanelTest, ACodeThatDoesNotComeIsAskedForAgainWithGrowingPauses) {
  const std::string closed = "127.0.0.1:" + std::to_string(test::FakeServer::UnusedPort());
  struct Case {
    const char* what;
    bool storeRefuses;  // else nothing listens
  };
  for (const Case& c : {Case{"nothing listens", false}, Case{"the store fails", true}}) {
    SCOPED_TRACE(c.what);
    test::FakeServiceSet set = test::MakeFakeServices(fakes.services.settingsPath);
    if (c.storeRefuses) {
      set.services.hosts = fakes.services.hosts;
      store.FailCodes(7);
    } else {
      for (HostRole role : {HostRole::PassportHost, HostRole::QrLoginHost}) set.services.hosts.Set(role, closed);
    }
    const size_t polls = Requests("/check").size();
    ::testing::internal::CaptureStderr();
    {
      MainWindow window(set.services);
      QSignalSpy missing(window.account, &AccountPanel::codeMissing);
      window.show();
      ASSERT_TRUE(missing.wait(5000));
      for (int expected : {2000, 4000, 8000, 16000, 32000, 60000, 60000}) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(QString::fromUtf8(kNoStoreCaption), window.标签_登陆状态->text());
        EXPECT_FALSE(window.时钟1->isActive());
        EXPECT_TRUE(window.account->CodeRetry().isActive());
        EXPECT_TRUE(window.account->CodeRetry().isSingleShot());
        EXPECT_EQ(expected, window.account->CodeRetry().interval());
        EXPECT_TRUE(window.图片框_二维码->pixmap().isNull());
        if (expected == 60000 && missing.count() == 7) break;
        window.account->FetchCodeAgain();
        ASSERT_TRUE(missing.wait(5000));
      }
      if (c.storeRefuses) {
        AwaitCode(window, [&] { window.account->FetchCodeAgain(); });
        EXPECT_FALSE(window.图片框_二维码->pixmap().isNull());
        EXPECT_TRUE(window.时钟1->isActive());
        EXPECT_FALSE(window.account->CodeRetry().isActive());
        EXPECT_EQ(QStringLiteral("请用APP扫码登陆"), window.标签_登陆状态->text());
        Poll(window);
        EXPECT_EQ(QStringLiteral("等待客户端扫码"), window.标签_登陆状态->text());
      }
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = logged.find("QR code"); at != std::string::npos; at = logged.find("QR code", at + 1)) ++lines;
    EXPECT_EQ(1u, lines) << logged;
    for (const char* path : {"/show", "/common/loginPage", "/check"})
      EXPECT_EQ(std::string::npos, logged.find(path)) << logged;
    EXPECT_EQ(polls + (c.storeRefuses ? 1 : 0), Requests("/check").size()) << "a poll went out without a code";
  }
}

// Poll only while there is a code: an expired code whose successor does not come stops the poll.
TEST_F(AccountPanelTest, AnExpiredCodeWithoutASuccessorStopsThePollUntilOneComes) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  store.FailCodes(1);
  store.ScriptPolls({"jQuery1({\"msg\":\"二维码过期\"})"});
  QSignalSpy missing(window.account, &AccountPanel::codeMissing);
  Poll(window);
  ASSERT_EQ(1, missing.count());
  EXPECT_FALSE(window.时钟1->isActive());
  EXPECT_EQ(kCodeRetryFirstMs, window.account->CodeRetry().interval());
  EXPECT_EQ(QString::fromUtf8(kNoStoreCaption), window.标签_登陆状态->text());
  EXPECT_TRUE(window.图片框_二维码->pixmap().isNull()) << "the expired code is still shown";
  AwaitCode(window, [&] { window.account->FetchCodeAgain(); });
  EXPECT_TRUE(window.时钟1->isActive());
  EXPECT_EQ(2, store.QrCodes());
}

TEST_F(AccountPanelTest, RefusedTicketIsNoLogin) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  store.AcceptTicket(false);
  // The poll itself succeeds and brings a ticket; it is the validation after it that the store
  // refuses.
  store.ScriptPolls({R"(jQuery1({"ticket" : "T-9"}))"});
  Poll(window);
  EXPECT_FALSE(window.sessions.Get()->LoggedIn());
  EXPECT_EQ(QString::fromUtf8(kLoginRefusedCaption), window.标签_登陆状态->text());
  // The refused ticket costs the code it came from: a second one is fetched and polling goes on
  // with it.
  EXPECT_EQ(2, store.QrCodes());
  EXPECT_TRUE(window.时钟1->isActive());
  EXPECT_TRUE(window.图片框_二维码->isVisible());
  EXPECT_FALSE(window.按钮_退出->isVisible());
  // No user information is asked for, so the login ends at the ticket and does not get as far as
  // the account queries.
  EXPECT_TRUE(Requests("/user/petName/getUserInfoForMiniJd.action").empty());
}

TEST_F(AccountPanelTest, BeanRefreshShowsQueryingThenTheCountOrFailure) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  struct Case {
    Reply reply;
    QString shown;
  } cases[] = {{Reply::Ok(R"({"jingdou":"77"})"), QStringLiteral("77")},
               {Reply::Ok("<html>login</html>"), QStringLiteral("查询失败")}};
  for (Case& c : cases) {
    // The route stands in front of the store's own answer of 128 for this path.
    server.Route("/2014/data/account/profile.action", c.reply);
    QString during;
    // The timer fires inside the wait below. It reads the label 100 ms on, when 查询中 must still be
    // showing even if the reply is already there.
    QTimer::singleShot(100, [&] { during = window.标签_京豆数量->text(); });
    QSignalSpy shown(window.account, &AccountPanel::beansShown);
    // A press without a release is enough, as the label reacts to the press.
    QTest::mousePress(window.标签_京豆刷新, Qt::LeftButton);
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(QStringLiteral("查询中"), during);
    EXPECT_EQ(c.shown, window.标签_京豆数量->text());
  }
}

// Every balance the window reads goes into the logged-in account's ledger, written by the worker
// that read it: the login's once the records are open, then each refresh's that named a count.
TEST_F(AccountPanelTest, TheLoginsAndEachRefreshsBalanceGoIntoTheLedger) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  for (const char* reply : {R"({"jingdou":"77"})", "<html>login</html>", R"({"jingdou":"80"})"}) {
    server.Route("/2014/data/account/profile.action", Reply::Ok(reply));
    QSignalSpy shown(window.account, &AccountPanel::beansShown);
    QTest::mousePress(window.标签_京豆刷新, Qt::LeftButton);
    ASSERT_TRUE(shown.wait(5000));
  }
  const std::filesystem::path file = fakes.services.settingsPath.parent_path() / kRecordsFileName;
  EXPECT_EQ((std::vector<std::string>{"128", "77", "80"}), test::LedgerRows(file, "SELECT beans FROM balance ORDER BY rowid"));
  const RecordStores::DaysOutcome days = window.records->ReadDays("0000-01-01", "9999-12-31");
  ASSERT_EQ(1u, days.days.size());
  EXPECT_EQ(80, days.days[0].balance);
}

TEST_F(AccountPanelTest, LogoutBringsANewCodeAndThePollBackAndKeepsUntouchedCookies) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  // Holding the pointer keeps the old session alive after the window has replaced it, so that its
  // end and its cookies can still be checked.
  std::shared_ptr<StoreSession> old = window.sessions.Get();
  // This cookie marks the old session. Logout must neither remove it there nor carry it over into
  // the new one.
  old->Cookies().Merge("kept=1");
  int codes = store.QrCodes();
  AwaitCode(window, [&] { QTest::mouseClick(window.按钮_退出, Qt::LeftButton); });
  // The old session is over at once; the store hears of the logout from a worker.
  EXPECT_TRUE(old->Ended());
  // Both are waited for together: the request reaching the store, and its reply clearing pt_key in
  // the old session, which happens a little after it.
  ASSERT_TRUE(test::SpinUntil([&] { return Requests("/uc/login").size() == 1 && old->Cookies().Text().find("pt_key=session") == std::string::npos; }));
  EXPECT_NE(old, window.sessions.Get()) << "a new login has a new session";
  EXPECT_FALSE(window.sessions.Get()->LoggedIn());
  EXPECT_EQ(codes + 1, store.QrCodes());
  EXPECT_TRUE(window.时钟1->isActive());
  EXPECT_FALSE(window.时钟_心跳包->isActive());
  EXPECT_TRUE(window.图片框_二维码->isVisible());
  EXPECT_FALSE(window.按钮_退出->isVisible());
  EXPECT_EQ(QStringLiteral("请用APP扫码登陆"), window.标签_登陆状态->text());
  EXPECT_NE(std::string::npos, old->Cookies().Text().find("kept=1"));
  EXPECT_EQ(std::string::npos, window.sessions.Get()->Cookies().Text().find("kept=1"));
}

TEST_F(AccountPanelTest, SessionCheckOfARunLogsOutWhenTheStoreForgotTheSession) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  // While the store knows the session the check answers true and shows no message.
  EXPECT_TRUE(window.account->CheckSession());
  EXPECT_EQ(0u, fakes.messages->Count());

  store.KnowSession(false);
  // The check gives the answer, and SessionRefused acts on it: one message, a logout at the store
  // and a new code to scan.
  EXPECT_FALSE(window.account->CheckSession());
  AwaitCode(window, [&] { window.account->SessionRefused(); });
  ASSERT_EQ(1u, fakes.messages->Count());
  EXPECT_EQ(QString::fromUtf8(kSessionExpiredMessage), fakes.messages->Shown()[0].text);
  EXPECT_TRUE(test::SpinUntil([&] { return Requests("/uc/login").size() == 1; }));
  EXPECT_FALSE(window.sessions.Get()->LoggedIn());
  EXPECT_TRUE(window.时钟1->isActive());
}

TEST_F(AccountPanelTest, UnfollowButtonReportsWhatTheStoreAnswered) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  std::string ids;
  // The ids 1 to 61, joined by commas, are one more than two batches of 30 hold.
  for (int i = 1; i <= 61; ++i) ids += (i > 1 ? "," : "") + std::to_string(i);
  // Shops are unfollowed 30 at a time: 61 make batches of 30, 30 and 1, while 2 and 1 from two
  // sets go out together as one. If the second batch fails the third is still sent, so 30 + 1 = 31
  // are reported as done and 30 as left. An empty list and an unreadable page send no batch and
  // have different messages.
  struct Case {
    std::string follows;
    bool dropSecondBatch;
    QString message;
    size_t batches;
  } cases[] = {
      {R"({"data":[{"entityIdSet":[1,2]},{"entityIdSet":[3]}]})", false, QStringLiteral("本次共取消3家店铺关注"), 1},
      {"{\"data\":[{\"entityIdSet\":[" + ids + "]}]}", false, QStringLiteral("本次共取消61家店铺关注"), 3},
      {"{\"data\":[{\"entityIdSet\":[" + ids + "]}]}", true,
       QStringLiteral("本次共取消31家店铺关注，另有30家店铺未能取消，请稍后再试"), 3},
      {R"({"data":[]})", false, QStringLiteral("你的账号很干净哦，一个店铺都没有关注"), 0},
      {"<html>请登录</html>", false, QStringLiteral("关注店铺列表获取失败，请稍后再试"), 0},
  };
  QPushButton* button = window.按钮_店铺取关;
  for (Case& c : cases) {
    SCOPED_TRACE(c.message.toStdString());
    fakes.messages->Clear();
    // The server keeps the requests of earlier cases, so only the difference counts. A dropped
    // batch that was sent again would make it 4 instead of 3.
    size_t before = Requests("/follow/vender/batchUnfollow.do").size();
    store.SetFollowedShops(c.follows, c.dropSecondBatch);
    QTest::mouseClick(button, Qt::LeftButton);
    // No event has been processed since the click, so the caption and the disabled state must be
    // set by the click itself, before any reply.
    EXPECT_EQ(QString::fromUtf8(kUnfollowBusyCaption), button->text());
    EXPECT_FALSE(button->isEnabled());
    // A second click while it works does nothing.
    window.account->UnfollowAllShops();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.messages->Count() > 0; }, 5000));
    // The button may come back only after the message has been shown, so it is waited for
    // separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 2000));
    EXPECT_EQ(QString::fromUtf8(kUnfollowIdleCaption), button->text());
    ASSERT_EQ(1u, fakes.messages->Count());
    EXPECT_EQ(c.message, fakes.messages->Shown()[0].text);
    EXPECT_EQ(c.batches, Requests("/follow/vender/batchUnfollow.do").size() - before);
  }
  // Five cases make five list queries, which shows that the second call in each of them sent
  // nothing.
  EXPECT_EQ(5u, Requests("/follow/vender/qryCategories.do").size());
}

// 40 followed shops, 12 of them the program's: the button's menu entry sends those 12 alone, in one
// batch, showing the button busy as the button itself does, and the records forget them.
TEST_F(AccountPanelTest, TheButtonsMenuUnfollowsOnlyTheShopsTheProgramFollowed) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  ASSERT_TRUE(window.records->ShopStoreOpen());
  std::string listed, ours;
  for (int shop = 1; shop <= 40; ++shop) listed += (shop > 1 ? "," : "") + std::to_string(shop);
  for (int shop = 3; shop <= 36; shop += 3) {
    ASSERT_TRUE(window.records->RecordFollow({shop, "2027-01-04 09:00:00", FollowReason::GiftDraw}));
    ours += (ours.empty() ? "" : ",") + std::to_string(shop);
  }
  store.SetFollowedShops("{\"data\":[{\"entityIdSet\":[" + listed + "]}]}", false);

  QPushButton* button = window.按钮_店铺取关;
  QMenu* menu = window.account->UnfollowMenu();
  emit button->customContextMenuRequested(QPoint(2, 2));
  ASSERT_TRUE(menu->isVisible());
  ASSERT_EQ(1, menu->actions().size());
  EXPECT_EQ(QString::fromUtf8(kUnfollowOwnAction), menu->actions()[0]->text());
  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_EQ(QString::fromUtf8(kUnfollowBusyCaption), button->text());
  EXPECT_FALSE(button->isEnabled());
  // Neither the menu nor the button starts another while it works.
  window.account->UnfollowOwnShops();
  window.account->UnfollowAllShops();
  emit button->customContextMenuRequested(QPoint(2, 2));
  EXPECT_FALSE(menu->isVisible());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fakes.messages->Count() > 0; }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, 2000));
  EXPECT_EQ(QString::fromUtf8(kUnfollowIdleCaption), button->text());
  ASSERT_EQ(1u, fakes.messages->Count());
  EXPECT_EQ(QStringLiteral("本次共取消12家店铺关注"), fakes.messages->Shown()[0].text);
  std::vector<std::string> batches;
  for (const auto& request : server.Requests())
    if (request.Path() == "/follow/vender/batchUnfollow.do") batches.push_back(request.body);
  EXPECT_EQ(std::vector<std::string>{"venderIds=" + ours}, batches);
  EXPECT_EQ(1u, Requests("/follow/vender/qryCategories.do").size());
  EXPECT_TRUE(window.records->FollowedShops().shopIds.empty());
}

TEST_F(AccountPanelTest, RecordsOpenForTheLoggedInAccountAndCloseAtLogoutAndClosing) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  EXPECT_FALSE(window.records->ShopStoreOpen());
  LogIn(window);
  EXPECT_TRUE(window.records->ShopStoreOpen());
  EXPECT_TRUE(window.records->TrialStoreOpen());
  // The file is created in the directory that also holds config.ini.
  EXPECT_TRUE(std::filesystem::exists(dir / kRecordsFileName));
  // This record is looked for again after the logout and the second login.
  EXPECT_TRUE(window.records->AddShop(1001, "2026-12-14 10:00:00"));
  AwaitCode(window, [&] { QTest::mouseClick(window.按钮_退出, Qt::LeftButton); });
  EXPECT_FALSE(window.records->ShopStoreOpen());
  EXPECT_FALSE(window.records->TrialStoreOpen());
  // The same account logs in again, so its records are opened from the file and shop 1001 has to
  // be there, although the store was closed in between.
  LogIn(window);
  EXPECT_TRUE(window.records->HasShop(1001));
  window.close();
  EXPECT_FALSE(window.records->ShopStoreOpen());
  EXPECT_EQ(0u, fakes.messages->Count());
}

TEST_F(AccountPanelTest, CorruptRecordsFileIsSetAsideWithAMessage) {
  // The file is filled with one repeated byte, which is no database, and is complete before the
  // window exists: the temporary stream closes at the end of this statement.
  std::ofstream(dir / kRecordsFileName, std::ios::binary) << std::string(4096, '\x5a');
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  ASSERT_EQ(1u, fakes.messages->Count());
  // Only the beginning of the message is fixed here; the text after it is left open.
  EXPECT_TRUE(fakes.messages->Shown()[0].text.startsWith(QStringLiteral("本地记录文件已损坏")));
  // The login goes on with a usable store in place of the damaged one.
  EXPECT_TRUE(window.records->ShopStoreOpen());
  int setAside = 0;
  // The damaged file must survive under another name that still begins with "records". Its size of
  // 4096 bytes tells it from other files with that beginning and shows that nothing was cut off.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename() != kRecordsFileName && entry.path().filename().string().rfind("records", 0) == 0 &&
        std::filesystem::file_size(entry.path()) == 4096)
      ++setAside;
  EXPECT_EQ(1, setAside);
}

// The keep-alive and the bean refresh find a login the store ended between runs: the window comes
// back to the code once, however many of them found it, and a notice goes out only while the window
// is not the active one and the settings let it.
TEST_F(AccountPanelTest, ALoginTheStoreEndedBetweenRunsBringsTheCodeBackAndANoticeWhenNotLookedAt) {
  enum Trigger { kHeartbeat = 1, kBeans = 2 };
  struct Case {
    const char* what;
    int triggers;
    bool active;
    const char* settings;
    size_t notices;
  };
  const Case cases[] = {
      {"keep-alive, looked at", kHeartbeat, true, "", 0},
      {"bean refresh, not looked at", kBeans, false, "", 1},
      {"both, notice turned off", kHeartbeat | kBeans, false, "[notify]\r\nlogin=0\r\n", 0},
  };
  server.Route("/2014/data/account/profile.action", Reply::Ok("<html>login</html>"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(fakes.services.settingsPath, std::ios::binary) << c.settings;
    const size_t noticesBefore = fakes.notifier->Sent().size();
    store.KnowSession(true);
    {
      MainWindow window(fakes.services);
      if (c.active) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
      }
      AwaitCode(window);
      LogIn(window);
      std::shared_ptr<StoreSession> ended = window.sessions.Get();
      fakes.messages->Clear();
      store.KnowSession(false);
      QSignalSpy beans(window.account, &AccountPanel::beansShown);
      AwaitCode(window, [&] {
        if (c.triggers & kHeartbeat) window.account->SendHeartbeat();
        if (c.triggers & kBeans) window.account->RefreshBeanBalance();
      });
      if (c.triggers & kBeans) {
        ASSERT_TRUE(beans.count() > 0 || beans.wait(5000));
      }
      EXPECT_TRUE(ended->Ended());
      EXPECT_FALSE(window.sessions.Get()->LoggedIn());
      EXPECT_TRUE(window.图片框_二维码->isVisibleTo(&window));
      EXPECT_FALSE(window.按钮_退出->isVisibleTo(&window));
      EXPECT_TRUE(window.时钟1->isActive());
      EXPECT_FALSE(window.时钟_心跳包->isActive());
      ASSERT_EQ(1u, fakes.messages->Count());
      EXPECT_EQ(QString::fromUtf8(kSessionExpiredMessage), fakes.messages->Shown()[0].text);
    }  // the window joins its workers, the notice's among them
    const std::vector<Notification> sent = fakes.notifier->Sent();
    ASSERT_EQ(noticesBefore + c.notices, sent.size());
    if (c.notices > 0) {
      EXPECT_EQ(LoginEndedNotice("jd_nick").body, sent.back().body);
    }
  }
}

// A remembered login the store ended stays remembered, and a scan of the same account replaces its
// keyring item, so that the terminal's passes and the timer go on with the new login. A scan of
// another account leaves the remembered one as it was.
TEST_F(AccountPanelTest, AScanOfTheRememberedAccountReplacesItsKeptLogin) {
  const std::filesystem::path settings = fakes.services.settingsPath;
  struct Case {
    const char* what;
    std::string remembered;
    bool replaced;
  };
  const Case cases[] = {{"the remembered account", "jd_nick", true}, {"another account", "other_nick", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fakes.vault = std::make_shared<test::FakeVault>();
    fakes.services.vault = fakes.vault;
    const std::string key = RememberedAccountKey(c.remembered);
    fakes.vault->Store(key, c.remembered, "pt_key=kept");
    ForgetAllRememberedAccounts(settings);
    ASSERT_TRUE(SaveRememberedAccount(settings, c.remembered));
    store.KnowSession(true);
    MainWindow window(fakes.services);
    window.show();
    if (c.replaced) {
      ASSERT_TRUE(test::SpinUntil([&] { return window.sessions.Get()->LoggedIn(); }));
      // The remembered login's health follows what the store said of it, for the terminal's status.
      ASSERT_TRUE(test::SpinUntil([&] { return LoadLoginHealth(settings, key).confirmed.has_value(); }));
      store.KnowSession(false);
      AwaitCode(window, [&] { window.account->SendHeartbeat(); });
      EXPECT_EQ("pt_key=kept", fakes.vault->Item(key)) << "an ended login is not forgotten";
      ASSERT_TRUE(test::SpinUntil([&] { return LoadLoginHealth(settings, key).ended.has_value(); }));
      store.KnowSession(true);
    } else {
      AwaitCode(window);  // the kept login names another account than the store's
    }
    LogIn(window);
    EXPECT_EQ((RememberedAccount{c.remembered, key}), LoadRememberedAccount(settings));
    if (c.replaced) {
      EXPECT_TRUE(test::SpinUntil([&] {
        const LoginHealth health = LoadLoginHealth(settings, key);
        return health.made.has_value() && !health.ended.has_value();
      })) << "the new login is the account's, made now";
      EXPECT_EQ(window.sessions.Get()->Cookies().Text(), fakes.vault->Item(key));
      EXPECT_NE(std::string::npos, fakes.vault->Item(key).find("pt_key=session"));
    } else {
      EXPECT_EQ("pt_key=kept", fakes.vault->Item(key));
      EXPECT_FALSE(fakes.vault->Holds("jd_nick"));
    }
  }
}

// Opened to scan (the action of a login notice), the window shows a code also while a login is
// remembered, without trying that login: the scan is what replaces it.
TEST_F(AccountPanelTest, AWindowOpenedToScanShowsTheCodeWithoutTryingTheRememberedLogin) {
  fakes.vault->Store("jd_nick", "jd_nick", "pt_key=kept");
  ASSERT_TRUE(SaveRememberedAccount(fakes.services.settingsPath, "jd_nick"));
  MainWindow window(fakes.services, WindowStart{.scan = true});
  window.show();
  AwaitCode(window);
  EXPECT_EQ(1, store.QrCodes());
  EXPECT_TRUE(window.图片框_二维码->isVisible());
  EXPECT_TRUE(window.时钟1->isActive());
  EXPECT_FALSE(window.sessions.Get()->LoggedIn());
  EXPECT_TRUE(Requests("/user/petName/getUserInfoForMiniJd.action").empty());
  EXPECT_EQ(std::string::npos, window.sessions.Get()->Cookies().Text().find("pt_key=kept"));
  EXPECT_TRUE(fakes.vault->Holds("jd_nick"));
}

// Two remembered accounts, the store knowing only alice's kept login; bob was used last, so the
// window starts on the code after trying his.
class RememberedAccountsTest : public AccountPanelTest {
 protected:
  void SetUp() override {
    AccountPanelTest::SetUp();
    for (const auto& [nick, key] : {std::pair{"alice", "alice-kept"}, std::pair{"bob", "bob-kept"}}) {
      fakes.vault->Store(nick, nick, std::string("pt_key=") + key);
      ASSERT_EQ(RememberOutcome::Added, AddRememberedAccount(settings, nick));
    }
    store.KnowSessionOf("alice-kept", "alice");
    store.KnowSessionOf("bob-kept", "");
  }
  std::vector<std::string> Remembered() const {
    std::vector<std::string> names;
    for (const RememberedAccount& account : LoadRememberedAccounts(settings)) names.push_back(account.nickName);
    return names;
  }
  // Opens the accounts popup with a click and picks `name` in it.
  static void Pick(MainWindow& window, const QString& name) {
    QSignalSpy shown(window.account, &AccountPanel::accountMenuShown);
    QTest::mouseClick(window.标签_切换账号, Qt::LeftButton);
    ASSERT_TRUE(shown.wait(5000));
    QMenu* menu = window.account->AccountMenu();
    ASSERT_TRUE(menu->isVisible());
    QStringList names;
    for (QAction* action : menu->actions()) names << action->text();
    ASSERT_EQ((QStringList{QStringLiteral("alice"), QStringLiteral("bob")}), names);
    QSignalSpy answered(window.account, &AccountPanel::pickAnswered);
    menu->actions()[names.indexOf(name)]->trigger();
    ASSERT_TRUE(answered.wait(5000));
  }

  const std::filesystem::path settings = fakes.services.settingsPath;
};

// The label sits beside the code, over none of the window's controls, which keep their places.
TEST_F(RememberedAccountsTest, ThePickedAccountTheStoreConfirmsIsLoggedInAndItsLogoutForgetsItAlone) {
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  ASSERT_TRUE(test::SpinUntil([&] { return window.标签_切换账号->isVisible(); }));
  const QRect label = window.标签_切换账号->geometry();
  const QRect code(558, 57, 111, 111);  // the square code, centred in its box
  EXPECT_FALSE(label.intersects(code));
  EXPECT_TRUE(window.图片框_二维码->geometry().contains(label)) << "not beside the code";
  const std::pair<QWidget*, QRect> fixed[] = {
      {window.标签_扫码登陆提示, {550, 27, 136, 24}}, {window.图片框_用户头像, {533, 28, 161, 84}},
      {window.图片框_二维码, {533, 57, 161, 111}},    {window.标签_登陆用户名, {533, 116, 161, 26}},
      {window.按钮_店铺取关, {535, 148, 78, 23}},     {window.按钮_退出, {618, 148, 78, 23}},
      {window.标签_登陆状态, {579, 178, 112, 16}},    {window.简单超文本框2, {530, 4, 168, 16}},
  };
  for (const auto& [control, place] : fixed) {
    EXPECT_EQ(place, control->geometry()) << control->objectName().toStdString();
    if (control != window.图片框_二维码 && control->isVisible()) {
      EXPECT_FALSE(label.intersects(control->geometry())) << control->objectName().toStdString();
    }
  }

  QSignalSpy opened(&window, &MainWindow::recordsOpened);
  Pick(window, QStringLiteral("alice"));
  ASSERT_TRUE(window.sessions.Get()->LoggedIn());
  EXPECT_NE(std::string::npos, window.sessions.Get()->Cookies().Text().find("pt_key=alice-kept"));
  EXPECT_EQ(QStringLiteral("登陆成功"), window.标签_登陆状态->text());
  EXPECT_EQ(QStringLiteral("用户名：青禾"), window.标签_登陆用户名->text());
  EXPECT_TRUE(window.按钮_退出->isVisible());
  EXPECT_FALSE(window.图片框_二维码->isVisible());
  EXPECT_FALSE(window.标签_切换账号->isVisible());
  EXPECT_FALSE(window.时钟1->isActive());
  EXPECT_EQ(0u, fakes.messages->Count());
  ASSERT_TRUE(opened.count() > 0 || opened.wait(5000));
  ASSERT_TRUE(window.records->AddShop(1001, "2027-01-04 10:00:00"));
  EXPECT_TRUE(test::SpinUntil([&] { return LoadLoginHealth(settings, "alice").confirmed.has_value(); }));
  EXPECT_EQ((RememberedAccount{"alice", "alice"}), LoadRememberedAccount(settings)) << "the next start's account";

  AwaitCode(window, [&] { QTest::mouseClick(window.按钮_退出, Qt::LeftButton); });
  ASSERT_TRUE(test::SpinUntil([&] { return Remembered() == std::vector<std::string>{"bob"}; }));
  EXPECT_FALSE(fakes.vault->Holds("alice"));
  EXPECT_TRUE(fakes.vault->Holds("bob"));
  EXPECT_FALSE(LoadLoginHealth(settings, "alice").confirmed.has_value());
  EXPECT_TRUE(window.标签_切换账号->isVisible()) << "bob is still there to pick";
  window.close();

  // The records the pick wrote are alice's.
  RecordStores records;
  const std::filesystem::path file = dir / kRecordsFileName;
  ASSERT_EQ(RecordStores::OpenStatus::Opened, records.Open(file, "alice").status);
  EXPECT_TRUE(records.HasShop(1001));
  ASSERT_EQ(RecordStores::OpenStatus::Opened, records.Open(file, "bob").status);
  EXPECT_FALSE(records.HasShop(1001));
}

// A pick the window cannot log in with says why and leaves the code, its poll and every remembered
// account as they were.
TEST_F(RememberedAccountsTest, APickedAccountThatCannotBeUsedLeavesTheCodeAndForgetsNothing) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    QString message;
  };
  const Case cases[] = {
      {"refused by the store", [] {}, QStringLiteral("账号 bob 的登陆已失效，请扫码登陆")},
      {"no item in the keyring", [&] { fakes.vault->Delete("bob"); },
       QStringLiteral("账号 bob 的登陆已失效，请扫码登陆")},
      {"keyring locked", [&] { fakes.vault->Refuse(test::FakeVault::kLoad, KeyringStatus::Locked); },
       QString::fromUtf8(kPickedLoginUnreadMessage)
           .arg(QStringLiteral("bob"),
                QString::fromStdString(KeyringMessage({KeyringStatus::Locked, "refused"})))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainWindow window(fakes.services);
    window.show();
    AwaitCode(window);
    ASSERT_TRUE(test::SpinUntil([&] { return window.标签_切换账号->isVisible(); }));
    c.arrange();
    const qint64 code = window.图片框_二维码->pixmap().cacheKey();
    std::shared_ptr<StoreSession> session = window.sessions.Get();
    fakes.messages->Clear();
    Pick(window, QStringLiteral("bob"));
    ASSERT_EQ(1u, fakes.messages->Count());
    EXPECT_EQ(c.message, fakes.messages->Shown()[0].text);
    EXPECT_FALSE(window.sessions.Get()->LoggedIn());
    EXPECT_EQ(session, window.sessions.Get());
    EXPECT_EQ(std::string::npos, session->Cookies().Text().find("bob-kept"));
    EXPECT_TRUE(window.图片框_二维码->isVisible());
    EXPECT_EQ(code, window.图片框_二维码->pixmap().cacheKey());
    EXPECT_TRUE(window.时钟1->isActive());
    EXPECT_TRUE(window.标签_切换账号->isVisible());
    const size_t polls = Requests("/check").size();
    Poll(window);
    EXPECT_EQ(Token(store.QrCodes()), TokenOf(Requests("/check").at(polls)));
    EXPECT_EQ((std::vector<std::string>{"alice", "bob"}), Remembered());
    EXPECT_TRUE(fakes.vault->Holds("alice"));
    fakes.vault->Refuse(test::FakeVault::kLoad, KeyringStatus::Ok);
  }
}

// A scan of a remembered account other than the one used last is that account's new login, and its
// logout forgets that account only.
TEST_F(RememberedAccountsTest, AScannedRememberedAccountIsTheOneALogoutForgets) {
  store.ReportNickName("alice");
  MainWindow window(fakes.services);
  window.show();
  AwaitCode(window);
  LogIn(window);
  EXPECT_TRUE(test::SpinUntil([&] { return fakes.vault->Item("alice") == window.sessions.Get()->Cookies().Text(); }));
  EXPECT_EQ("pt_key=bob-kept", fakes.vault->Item("bob"));
  AwaitCode(window, [&] { QTest::mouseClick(window.按钮_退出, Qt::LeftButton); });
  ASSERT_TRUE(test::SpinUntil([&] { return Remembered() == std::vector<std::string>{"bob"}; }));
  EXPECT_FALSE(fakes.vault->Holds("alice"));
  EXPECT_TRUE(fakes.vault->Holds("bob"));
}

}  // namespace
}  // namespace ravo
