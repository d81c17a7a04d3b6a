/*
 * Carries an account from QR scan to logged-in view and back. StartLogin fetches the page and code
 * on a worker, then ShowCodeAndPoll stores the matching login_ and starts the poll timer. PollTick
 * acts on each answer until a confirmed scan with an accepted ticket swaps the poll timer for the
 * heartbeat. Logout stops the heartbeat and returns to StartLogin. Widgets and login_ belong to
 * the window thread; workers get copies and guarded pointers instead of reading the panel's
 * members.
 */
#include "account/AccountPanel.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "app/AppState.h"
#include "app/Services.h"
#include "app/TaskControl.h"
#include "app/Widgets.h"
#include "http/SessionRequest.h"
#include "unfollow/UnfollowApi.h"

namespace ravo {

namespace {

const QString kTitle = QStringLiteral("提示信息");

QByteArray Bytes(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// With 12 unfollowed and 0 failed only the first sentence appears; with 3 failed the second clause
// is appended with that number.
QString UnfollowMessage(const UnfollowCount& count) {
  QString text = QStringLiteral("本次共取消%1家店铺关注").arg(count.unfollowed);
  if (count.failed > 0)
    text += QStringLiteral("，另有%1家店铺因网络无应答未能取消，请稍后再试").arg(count.failed);
  return text;
}

}  // namespace

// messageParent doubles as the QObject parent, so it deletes this panel. The control pointers are
// copied and used without null checks, so they must be filled in before construction.
AccountPanel::AccountPanel(Services& services, const AccountControls& controls, QWidget* messageParent)
    : QObject(messageParent), services_(services), controls_(controls), messageParent_(messageParent) {
  connect(controls_.poll, &QTimer::timeout, this, &AccountPanel::PollTick);
  connect(controls_.heartbeat, &QTimer::timeout, this, &AccountPanel::SendHeartbeat);
  connect(controls_.logout, &QPushButton::clicked, this, &AccountPanel::Logout);
  connect(controls_.unfollow, &QPushButton::clicked, this, &AccountPanel::UnfollowAllShops);
  connect(controls_.beanRefresh, &ClickableLabel::clicked, this, &AccountPanel::RefreshBeanBalance);
}

AccountPanel::~AccountPanel() = default;

// Fetches on the calling thread and lets FetchQrCode update login_, so the next poll asks about
// the code now on screen.
void AccountPanel::ShowNewQrCode() {
  controls_.qrCode->ShowImageBytes(Bytes(FetchQrCode(services_.hosts, login_)));
}

void AccountPanel::StartLogin() {
  // Stopped first, so no tick polls with the old login_ while the new code is on its way.
  controls_.poll->stop();
  LoggedIn = 0;
  LoginPanelState(kAwaitingScan);
  // The login page and the code are fetched on a worker so that the window is usable at once (at
  // start-up and after logout); the poll starts once the code, and with it its token, is there. A
  // newer start makes an older one's answer stale.
  int generation = ++loginGeneration_;
  HostRoles hosts = services_.hosts;
  QPointer<AccountPanel> self(this);
  bool started = StartWorker([hosts, self, generation] {
    FetchLoginPage(hosts);
    auto login = std::make_shared<LoginState>();
    auto picture = std::make_shared<std::string>(FetchQrCode(hosts, *login));
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QMetaObject::invokeMethod(
          app,
          [self, generation, login, picture] {
            // After two quick starts loginGeneration_ is 2, so the answer carrying 1 is dropped.
            // self is tested here, on the window thread, rather than on the worker.
            if (self && generation == self->loginGeneration_) self->ShowCodeAndPoll(*login, *picture);
          },
          Qt::QueuedConnection);
    }
  });
  // Without a worker the panel still goes on to poll and emit loginStarted, with an empty login
  // state and no picture bytes.
  if (!started) ShowCodeAndPoll({}, {});
}

void AccountPanel::ShowCodeAndPoll(const LoginState& login, const std::string& picture) {
  login_ = login;
  controls_.qrCode->ShowImageBytes(Bytes(picture));
  controls_.poll->start(kPollPeriodMs);
  emit loginStarted();
}

void AccountPanel::LoginPanelState(int state) {
  bool awaiting = state == kAwaitingScan;
  controls_.scanHint->setVisible(awaiting);
  controls_.qrCode->setVisible(awaiting);
  controls_.avatar->setVisible(!awaiting);
  controls_.userName->setVisible(!awaiting);
  controls_.logout->setVisible(!awaiting);
  controls_.unfollow->setVisible(!awaiting);
  if (awaiting) controls_.loginState->setText(QStringLiteral("请用APP扫码登陆"));
}

void AccountPanel::PollTick() {
  switch (PollQrLogin(services_.hosts, login_)) {
    case kPollNotScanned:
      controls_.loginState->setText(QStringLiteral("等待客户端扫码"));
      break;
    case kPollExpired:
      ShowNewQrCode();
      controls_.loginState->setText(QStringLiteral("等待客户端扫码"));
      break;
    case kPollAwaitingConfirm:
      controls_.loginState->setText(QStringLiteral("请在客户端确认登陆"));
      break;
    case kPollConfirmed:
      // A refused ticket is no login: the user gets a new code to scan and the poll goes on.
      if (!ValidateTicket(services_.hosts, login_, services_.settingsPath)) {
        controls_.loginState->setText(QString::fromUtf8(kLoginRefusedCaption));
        ShowNewQrCode();
        break;
      }
      // Fills the controls while they are still hidden. loggedIn is emitted in here, before
      // LoggedIn becomes 1, so a directly connected receiver must not rely on that flag.
      CompleteLogin();
      LoginPanelState(kPanelLoggedIn);
      controls_.loginState->setText(QStringLiteral("登陆成功"));
      LoggedIn = 1;
      controls_.poll->stop();
      controls_.heartbeat->start(kHeartbeatPeriodMs);
      break;
    default:
      break;
  }
}

void AccountPanel::CompleteLogin() {
  std::string name, avatar, nick;
  AccountInfo(services_.hosts, SessionCookies, name, avatar, &nick);
  controls_.avatar->ShowImageBytes(Bytes(avatar));
  controls_.userName->setText(QStringLiteral("用户名：") + QString::fromStdString(name));
  std::string balance;
  BeanBalance(services_.hosts, balance);
  controls_.beanCount->setText(QString::fromStdString(balance));
  // Receivers identify the account by its nick name, so without one no signal goes out.
  if (!nick.empty()) emit loggedIn(QString::fromStdString(nick));
}

void AccountPanel::RefreshBeanBalance() {
  controls_.beanCount->setText(QStringLiteral("查询中"));
  PacedWait(300);
  std::string balance;
  BeanBalance(services_.hosts, balance);
  controls_.beanCount->setText(QString::fromStdString(balance));
}

void AccountPanel::Logout() {
  // The qualifier is needed: a plain Logout would find this member, not the free function.
  ravo::Logout(services_.hosts);
  controls_.heartbeat->stop();
  emit loggedOut();
  StartLogin();
}

// AccountInfo serves purely as a probe: 1 means the session is known, any other result counts as
// expired, and the fetched name and avatar are discarded.
bool AccountPanel::CheckSession() {
  std::string name, avatar;
  if (AccountInfo(services_.hosts, SessionCookies, name, avatar) == 1) return true;
  services_.messages->Show(messageParent_, QString::fromUtf8(kSessionExpiredMessage), kTitle, MessageButtons::Ok);
  Logout();
  return false;
}

void AccountPanel::SendHeartbeat() {
  if (LoggedIn != 1) return;
  // The reply is ignored, so nothing needs the window thread to wait for it.
  HostRoles hosts = services_.hosts;
  StartWorker([hosts] { Heartbeat(hosts, ""); });
}

void AccountPanel::UnfollowAllShops() {
  QPushButton* button = controls_.unfollow;
  // The caption is the busy flag, so both the worker and the failed start have to end in finish,
  // which restores it.
  if (button->text() != QString::fromUtf8(kUnfollowIdleCaption)) return;
  button->setText(QString::fromUtf8(kUnfollowBusyCaption));
  button->setEnabled(false);

  // The requests go on a worker so the window keeps painting; the button stays busy until the
  // closing message has been dismissed.
  QPointer<QPushButton> guard(button);
  QPointer<QWidget> parent(messageParent_);
  HostRoles hosts = services_.hosts;
  std::shared_ptr<MessageBoxes> messages = services_.messages;
  auto finish = [guard] {
    if (!guard) return;
    guard->setText(QString::fromUtf8(kUnfollowIdleCaption));
    guard->setEnabled(true);
  };
  bool started = StartWorker([hosts, messages, parent, finish] {
    std::string ids = ListFollowedShops(hosts);
    QString text = ids == kNoFollowedShops ? QStringLiteral("你的账号很干净哦，一个店铺都没有关注")
                                           : UnfollowMessage(UnfollowInBatches(hosts, ids));
    // Captures by reference, so the call has to finish before the worker's locals go out of scope.
    UiCall([&] {
      messages->Show(parent.data(), text, kTitle, MessageButtons::Ok);
      finish();
    });
  });
  if (!started) finish();
}

}  // namespace ravo
