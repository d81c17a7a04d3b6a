#include "ui/AccountPanel.h"

#include <QFontMetrics>
#include <QLabel>
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/SessionSlot.h"
#include "settings/SettingsFile.h"
#include "text/PrintableText.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"
#include "ui/Widgets.h"
#include "unfollow/UnfollowRun.h"

namespace ravo {

namespace {

const QString kTitle = QStringLiteral("提示信息");

QByteArray Bytes(const std::string& bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

// Long enough for "查询中" to be seen before the answer replaces it.
constexpr std::chrono::milliseconds kQueryingShownFor{300};

// A scan of the remembered account replaces the login its keyring item kept, so that the terminal's
// passes and the daily timer go on with the new one. A scan of another account leaves the remembered
// one alone: which account is remembered is the terminal login's choice. Worker thread.
std::chrono::sys_seconds NowInSeconds() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

void ReplaceRememberedLogin(SessionVault* vault, const std::filesystem::path& settings, const StoreSession& session,
                            const std::string& nickName) {
  if (vault == nullptr || nickName.empty()) return;
  const std::optional<RememberedAccount> remembered = FindRememberedAccount(settings, nickName);
  if (!remembered || remembered->key != RememberedAccountKey(nickName)) return;
  if (const KeyringOutcome stored = vault->Store(remembered->key, nickName, session.Cookies().Text()); !stored.ok()) {
    LogFailure("the new login of the remembered account could not be kept: " + KeyringMessage(stored));
    return;
  }
  NoteLoginMade(settings, remembered->key, NowInSeconds());
}

// A remembered account's health, for `ravo status` and the timer's reminders. Worker thread.
void NoteRemembered(const std::filesystem::path& settings, const std::string& nickName, bool confirmed) {
  const std::optional<RememberedAccount> remembered = FindRememberedAccount(settings, nickName);
  if (!remembered || remembered->key != RememberedAccountKey(nickName)) return;
  if (confirmed)
    NoteLoginConfirmed(settings, remembered->key, NowInSeconds());
  else
    NoteLoginEnded(settings, remembered->key, NowInSeconds());
}

// A name from the settings file in a line of the window's own: no control characters.
QString NameText(const std::string& name) { return QString::fromStdString(PrintableText(name, LineFeeds::Fold)); }

// What came of a pick, read on a worker.
struct PickOutcome {
  KeyringOutcome loaded;
  std::optional<AccountView> view;
  // Asked only when the kept login was not taken: whether the store refused it or said nothing.
  SessionCheck check = SessionCheck::Unknown;
};

}  // namespace

AccountPanel::AccountPanel(Services& services, const AccountControls& controls, SessionSlot& sessions, RunHost& host,
                           QWidget* messageParent)
    : QObject(messageParent), services_(services), controls_(controls), sessions_(sessions), host_(host),
      messageParent_(messageParent) {
  codeRetry_ = new QTimer(this);
  codeRetry_->setSingleShot(true);
  connect(codeRetry_, &QTimer::timeout, this, &AccountPanel::FetchCodeAgain);
  connect(controls_.poll, &QTimer::timeout, this, &AccountPanel::PollTick);
  connect(controls_.heartbeat, &QTimer::timeout, this, &AccountPanel::SendHeartbeat);
  connect(controls_.logout, &QPushButton::clicked, this, &AccountPanel::Logout);
  connect(controls_.unfollow, &QPushButton::clicked, this, &AccountPanel::UnfollowAllShops);
  BuildUnfollowMenu();
  connect(controls_.beanRefresh, &ClickableLabel::clicked, this, &AccountPanel::RefreshBeanBalance);
  accountMenu_ = new QMenu(messageParent_);
  accountMenu_->setObjectName(QStringLiteral("菜单_已存账号"));
  if (controls_.accounts != nullptr) {
    controls_.accounts->hide();
    connect(controls_.accounts, &ClickableLabel::clicked, this, &AccountPanel::ShowAccountMenu);
  }
}

AccountPanel::~AccountPanel() = default;

template <typename Work, typename Done>
void AccountPanel::InBackground(Work work, Done done, bool thisLoginOnly) {
  QPointer<AccountPanel> self(this);
  UiChannel* channel = host_.channel;
  const int generation = loginGeneration_;
  host_.workers->Start([work = std::move(work), done = std::move(done), self, channel, generation,
                        thisLoginOnly]() mutable {
    auto result = std::make_shared<decltype(work())>(work());
    channel->Post([self, generation, result, thisLoginOnly, done = std::move(done)]() mutable {
      if (self && (!thisLoginOnly || generation == self->loginGeneration_)) done(*result);
    });
  });
}

LoginOptions AccountPanel::Options() const {
  LoginOptions options;
  options.avatar = true;
  // A missing code is told once by the panel, not once per request.
  options.code.quietCancel = host_.life->CancelFlag();
  return options;
}

void AccountPanel::StartLogin() { BeginLogin(true); }

void AccountPanel::BeginLogin(bool listAccounts) {
  controls_.poll->stop();
  pollOut_ = false;
  codeRetry_->stop();
  codeRetryDue_ = false;
  codeRetryMs_ = kCodeRetryFirstMs;
  LoginPanelState(kAwaitingScan);
  // A new login is a new session; a newer start makes an older one's answers stale.
  // The window's first login goes on in the session the window was made with (runs started before
  // it hold that one); every later login has a session of its own, and the one before is over.
  std::shared_ptr<StoreSession> session = sessions_.Get();
  if (loginGeneration_ > 0 || session == nullptr || session->Ended()) {
    if (session) session->End();
    session = std::make_shared<StoreSession>(services_.hosts);
    sessions_.Set(session);
  }
  const bool first = loginGeneration_ == 0;
  ++loginGeneration_;
  if (listAccounts) ListAccounts();
  const std::optional<RememberedAccount> remembered =
      first && !scanFirst_ && services_.vault ? LoadRememberedAccount(services_.settingsPath) : std::nullopt;
  if (!remembered) {
    StartQrLogin(session);
    return;
  }
  // The keyring and the store are asked on a worker; the window shows the code's place meanwhile.
  // A keyring that is locked or gone leaves the login remembered for a later start.
  InBackground(
      [session, vault = services_.vault, account = *remembered,
       settings = services_.settingsPath]() -> std::optional<AccountView> {
        std::string text;
        if (!vault->Load(account.key, text).ok()) return std::nullopt;
        std::optional<AccountView> view = ResumeLogin(*session, account.nickName, text);
        if (view) NoteRemembered(settings, account.nickName, true);
        return view;
      },
      [this, session](const std::optional<AccountView>& view) {
        if (view) {
          ShowLoggedIn(*view);
          return;
        }
        // Refused or gone: a scan, as without a remembered login, in a session without its cookies.
        session->End();
        auto fresh = std::make_shared<StoreSession>(services_.hosts);
        sessions_.Set(fresh);
        StartQrLogin(fresh);
      });
}

void AccountPanel::StartQrLogin(std::shared_ptr<StoreSession> session) {
  // The login page and the code are fetched on a worker so that the window is usable at once (at
  // start-up and after logout); the poll starts once the code, and with it its token, is there.
  InBackground([session, options = Options()] { return BeginQrLogin(*session, options); },
               [this](const QrCodeStart& start) {
                 if (start.picture.empty()) {
                   login_ = start.login;
                   CodeMissing(start.failure);
                   return;
                 }
                 ShowCodeAndPoll(start.login, start.picture);
               });
}

void AccountPanel::ShowCodeAndPoll(const LoginState& login, const std::string& picture) {
  login_ = login;
  codeRetryMs_ = kCodeRetryFirstMs;
  outageTold_ = false;
  controls_.qrCode->ShowImageBytes(Bytes(picture));
  controls_.loginState->setText(QStringLiteral("请用APP扫码登陆"));
  controls_.poll->start(kPollPeriodMs);
  emit loginStarted();
}

void AccountPanel::CodeMissing(const std::string& failure) {
  // Without a code the poll could only ask about a code nobody can scan.
  controls_.poll->stop();
  controls_.qrCode->ShowImageBytes({});
  controls_.loginState->setText(QString::fromUtf8(kNoStoreCaption));
  if (!outageTold_) {
    outageTold_ = true;
    LogFailure("no QR code from the store (" + failure + "); asking again with growing pauses until one comes");
  }
  codeRetryDue_ = true;
  codeRetry_->start(codeRetryMs_);
  codeRetryMs_ = std::min(codeRetryMs_ * 2, kCodeRetryLongestMs);
  emit codeMissing();
}

void AccountPanel::FetchCodeAgain() {
  if (!codeRetryDue_) return;
  codeRetryDue_ = false;
  codeRetry_->stop();
  StartQrLogin(sessions_.Get());
}

void AccountPanel::LoginPanelState(int state) {
  bool awaiting = state == kAwaitingScan;
  if (!awaiting) accountMenu_->hide();
  controls_.scanHint->setVisible(awaiting);
  controls_.qrCode->setVisible(awaiting);
  controls_.avatar->setVisible(!awaiting);
  controls_.userName->setVisible(!awaiting);
  controls_.logout->setVisible(!awaiting);
  controls_.unfollow->setVisible(!awaiting);
  if (awaiting) controls_.loginState->setText(QStringLiteral("请用APP扫码登陆"));
  ShowAccountsLabel();
}

void AccountPanel::ShowAccountsLabel() {
  if (controls_.accounts == nullptr) return;
  // Without a keyring there is no kept login to pick.
  controls_.accounts->setVisible(controls_.qrCode->isVisibleTo(controls_.qrCode->parentWidget()) && !accounts_.empty() &&
                                 services_.vault != nullptr);
}

void AccountPanel::ListAccounts() {
  InBackground([settings = services_.settingsPath] { return LoadRememberedAccounts(settings); },
               [this](const std::vector<RememberedAccount>& accounts) { ShowAccountList(accounts); }, false);
}

void AccountPanel::ShowAccountList(std::vector<RememberedAccount> accounts) {
  accounts_ = std::move(accounts);
  ShowAccountsLabel();
}

void AccountPanel::ShowAccountMenu() {
  if (menuOut_ || pickOut_ || sessions_.Get()->LoggedIn()) return;
  menuOut_ = true;
  // Read again at each click: the terminal may have added or ended an account since.
  InBackground([settings = services_.settingsPath] { return LoadRememberedAccounts(settings); },
               [this](const std::vector<RememberedAccount>& accounts) {
                 menuOut_ = false;
                 ShowAccountList(accounts);
                 if (accounts_.empty() || !controls_.accounts->isVisible()) return;
                 accountMenu_->clear();
                 const QFontMetrics metrics(accountMenu_->font());
                 for (const RememberedAccount& account : accounts_) {
                   QString text = metrics.elidedText(NameText(account.nickName), Qt::ElideRight, 240);
                   // An "&" the menu would take for a shortcut's mark is shown as itself.
                   QAction* action = accountMenu_->addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
                   connect(action, &QAction::triggered, this, [this, account] { PickAccount(account); });
                 }
                 // A popup, not a nested event loop: the window goes on while it is open.
                 accountMenu_->popup(controls_.accounts->mapToGlobal(QPoint(0, controls_.accounts->height())));
                 emit accountMenuShown();
               });
}

void AccountPanel::PickAccount(const RememberedAccount& account) {
  if (pickOut_ || sessions_.Get()->LoggedIn() || services_.vault == nullptr) return;
  pickOut_ = true;
  // A session of its own: the code's session goes on with its poll until the store has confirmed
  // the account, and does so for good when it does not.
  auto candidate = std::make_shared<StoreSession>(services_.hosts);
  InBackground(
      [candidate, account, vault = services_.vault, settings = services_.settingsPath] {
        PickOutcome outcome;
        std::string text;
        outcome.loaded = vault->Load(account.key, text);
        if (!outcome.loaded.ok()) return outcome;
        outcome.view = ResumeLogin(*candidate, account.nickName, text);
        if (outcome.view) {
          NoteRemembered(settings, account.nickName, true);
          // The next start resumes the account picked last. A list written before keys (the key
          // is the bare name there) is left as it is rather than given a second entry.
          if (account.key == RememberedAccountKey(account.nickName)) AddRememberedAccount(settings, account.nickName);
          return outcome;
        }
        outcome.check = ravo::CheckSession(*candidate);
        if (outcome.check == SessionCheck::Unknown) NoteRemembered(settings, account.nickName, false);
        return outcome;
      },
      [this, candidate, account](const PickOutcome& outcome) {
        pickOut_ = false;
        // A scan that completed meanwhile stays the login.
        if (outcome.view && !sessions_.Get()->LoggedIn()) {
          controls_.poll->stop();
          pollOut_ = false;
          codeRetry_->stop();
          codeRetryDue_ = false;
          sessions_.Get()->End();
          sessions_.Set(candidate);
          // Answers still out for the code's login are stale now.
          ++loginGeneration_;
          ShowLoggedIn(*outcome.view);
          emit pickAnswered();
          return;
        }
        candidate->End();
        if (outcome.view) {
          emit pickAnswered();
          return;
        }
        const QString name = NameText(account.nickName);
        QString text;
        if (outcome.loaded.status != KeyringStatus::Ok && outcome.loaded.status != KeyringStatus::NotFound)
          text = QString::fromUtf8(kPickedLoginUnreadMessage)
                     .arg(name, QString::fromStdString(PrintableText(KeyringMessage(outcome.loaded), LineFeeds::Fold)));
        else if (outcome.loaded.ok() && outcome.check == SessionCheck::NoAnswer)
          text = QString::fromUtf8(kPickedLoginNoAnswerMessage).arg(name);
        else
          text = QString::fromUtf8(kPickedLoginEndedMessage).arg(name);
        emit pickAnswered();
        services_.messages->Show(messageParent_, text, kTitle, MessageButtons::Ok);
      },
      false);
}

void AccountPanel::PollTick() {
  // A slow store answers after the next tick: one poll at a time.
  if (pollOut_) return;
  pollOut_ = true;
  std::shared_ptr<StoreSession> session = sessions_.Get();
  InBackground([session, login = login_, settings = services_.settingsPath, options = Options(), vault = services_.vault] {
    PollStep step = PollQrLoginStep(*session, login, settings, options);
    if (step.account) ReplaceRememberedLogin(vault.get(), settings, *session, step.account->nickName);
    return step;
  },
               [this](const PollStep& step) {
                 pollOut_ = false;
                 ShowPollStep(step);
               });
}

void AccountPanel::ShowPollStep(const PollStep& step) {
  login_ = step.login;
  if (step.newCode && step.newCode->empty()) {
    CodeMissing(step.codeFailure);
    emit pollAnswered(step.result);
    return;
  }
  if (step.newCode) controls_.qrCode->ShowImageBytes(Bytes(*step.newCode));
  switch (step.result) {
    case PollResult::NotScanned:
    case PollResult::Expired:
      controls_.loginState->setText(QStringLiteral("等待客户端扫码"));
      break;
    case PollResult::AwaitingConfirm:
      controls_.loginState->setText(QStringLiteral("请在客户端确认登陆"));
      break;
    case PollResult::Confirmed:
      if (step.refused) {
        controls_.loginState->setText(QString::fromUtf8(kLoginRefusedCaption));
        break;
      }
      ShowLoggedIn(step.account.value_or(AccountView{}));
      break;
    default:
      break;
  }
  emit pollAnswered(step.result);
}

void AccountPanel::ShowLoggedIn(const AccountView& view) {
  ShowAccount(view);
  LoginPanelState(kPanelLoggedIn);
  controls_.loginState->setText(QStringLiteral("登陆成功"));
  controls_.poll->stop();
  controls_.heartbeat->start(kHeartbeatPeriodMs);
  account_ = view.nickName;
  loginBalance_ = view.balance;
  if (!view.nickName.empty()) emit loggedIn(QString::fromStdString(view.nickName));
}

void AccountPanel::ShowAccount(const AccountView& view) {
  controls_.avatar->ShowImageBytes(Bytes(view.avatar));
  controls_.userName->setText(QStringLiteral("用户名：") + QString::fromStdString(view.name));
  controls_.beanCount->setText(QString::fromStdString(view.beans));
}

void AccountPanel::RefreshBeanBalance() {
  if (beansOut_) return;
  beansOut_ = true;
  controls_.beanCount->setText(QStringLiteral("查询中"));
  std::shared_ptr<StoreSession> session = sessions_.Get();
  struct Beans {
    std::string balance;
    SessionCheck login = SessionCheck::Known;
  };
  InBackground(
      [session, life = host_.life, records = records_] {
        StopToken(session, life).Pause(kQueryingShownFor);
        Beans beans;
        const BeanBalanceReply reply = BeanBalance(*session);
        beans.balance = reply.Text();
        // The records are the logged-in account's: a balance of a login that has ended since is not.
        if (!session->Ended()) RecordBalanceSeen(records, BalanceOf(reply));
        // A balance the store would not give may be a login it has ended; a store that throttles
        // has said nothing of the login.
        if (!reply.beans && reply.kind != ReplyKind::Throttled && session->LoggedIn())
          beans.login = ravo::CheckSession(*session);
        return beans;
      },
      [this, session](const Beans& beans) {
        beansOut_ = false;
        controls_.beanCount->setText(QString::fromStdString(beans.balance));
        if (beans.login == SessionCheck::Unknown) LoginEnded(session);
        emit beansShown();
      },
      false);
}

void AccountPanel::Logout() { EndLogin(true); }

void AccountPanel::EndLogin(bool forget) {
  // Every run on this session stops at once; the store hears of the logout from a worker.
  std::shared_ptr<StoreSession> old = sessions_.Get();
  old->End();
  const std::string nickName = std::move(account_);
  account_.clear();
  // Only the account logged out is forgotten (a logged-in account nobody remembered forgets
  // nothing); the others stay to be picked. It stays remembered while its item could not be
  // deleted (a locked keyring), so that a later logout can still delete it. The file is read and
  // written there too, off the window thread, and the accounts to pick are read after that.
  QPointer<AccountPanel> self(this);
  UiChannel* channel = host_.channel;
  host_.workers->Start([old, forget, nickName, self, channel, cancel = host_.life->CancelFlag(),
                        vault = services_.vault, path = services_.settingsPath] {
    SendLogout(*old, cancel);
    const std::optional<RememberedAccount> remembered =
        forget && !nickName.empty() ? FindRememberedAccount(path, nickName) : std::nullopt;
    if (remembered && (!vault || vault->Delete(remembered->key).ok())) {
      ForgetRememberedAccount(path, remembered->key);
      ForgetLoginHealth(path, RememberedAccountKey(remembered->nickName));
    }
    auto accounts = std::make_shared<std::vector<RememberedAccount>>(LoadRememberedAccounts(path));
    channel->Post([self, accounts] {
      if (self) self->ShowAccountList(std::move(*accounts));
    });
  });
  controls_.heartbeat->stop();
  emit loggedOut();
  BeginLogin(false);
}

bool AccountPanel::CheckSession() {
  // The account request alone: the avatar that a full account view also fetches is not needed here.
  return ravo::CheckSession(*sessions_.Get()) == SessionCheck::Known;
}

void AccountPanel::SessionRefused() { LoginEnded(sessions_.Get()); }

void AccountPanel::LoginEnded(const std::shared_ptr<StoreSession>& session) {
  // Whichever request found it first ended the login, and a new login has its own session; the
  // others find it over. A run's watch may have ended the session already, to stop its runs at once.
  if (session == nullptr || session != sessions_.Get() || !session->LoggedIn()) return;
  const QString account = QString::fromStdString(account_);
  host_.workers->Start([settings = services_.settingsPath, name = account_] { NoteRemembered(settings, name, false); });
  EndLogin(false);
  emit loginEnded(account);
  services_.messages->Show(messageParent_, QString::fromUtf8(kSessionExpiredMessage), kTitle, MessageButtons::Ok);
}

void AccountPanel::ConfirmLogin(const std::shared_ptr<StoreSession>& session) {
  if (session == nullptr || session != sessions_.Get() || !session->LoggedIn() || session->Ended()) return;
  InBackground([session] { return ravo::CheckSession(*session); },
               [this, session](SessionCheck check) {
                 if (check == SessionCheck::Unknown) LoginEnded(session);
               });
}

void AccountPanel::SendHeartbeat() {
  std::shared_ptr<StoreSession> session = sessions_.Get();
  if (!session->LoggedIn()) return;
  // The keep-alive's reply says nothing, so the login is asked after it: a window left open finds a
  // login the store ended within one period, not at the next run.
  InBackground(
      [session] {
        Heartbeat(*session, "");
        return ravo::CheckSession(*session);
      },
      [this, session](SessionCheck check) {
        if (check == SessionCheck::Unknown) LoginEnded(session);
      });
}

void AccountPanel::BuildUnfollowMenu() {
  unfollowMenu_ = new QMenu(messageParent_);
  unfollowMenu_->setObjectName(QStringLiteral("菜单_店铺取关"));
  connect(unfollowMenu_->addAction(QString::fromUtf8(kUnfollowOwnAction)), &QAction::triggered, this,
          &AccountPanel::UnfollowOwnShops);
  controls_.unfollow->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(controls_.unfollow, &QWidget::customContextMenuRequested, this, &AccountPanel::ShowUnfollowMenu);
}

void AccountPanel::ShowUnfollowMenu(const QPoint& at) {
  // Nothing to offer while an unfollow works.
  if (controls_.unfollow->text() != QString::fromUtf8(kUnfollowIdleCaption)) return;
  // A popup, not a nested event loop: the window goes on while it is open.
  unfollowMenu_->popup(controls_.unfollow->mapToGlobal(at));
}

void AccountPanel::UnfollowAllShops() { Unfollow(false); }

void AccountPanel::UnfollowOwnShops() { Unfollow(true); }

void AccountPanel::Unfollow(bool ownOnly) {
  QPushButton* button = controls_.unfollow;
  if (button->text() != QString::fromUtf8(kUnfollowIdleCaption)) return;
  button->setText(QString::fromUtf8(kUnfollowBusyCaption));
  button->setEnabled(false);

  // The button stays busy until the closing message has been dismissed.
  QPointer<QPushButton> guard(button);
  QPointer<QWidget> parent(messageParent_);
  std::shared_ptr<MessageBoxes> messages = services_.messages;
  std::shared_ptr<StoreSession> session = sessions_.Get();
  UiChannel* channel = host_.channel;
  // A logout or closing cuts short a pause for a store that throttles the batches.
  // The records are the logged-in account's, as the session is; closed ones leave the shops of ours
  // unknown, and "店铺取关" then unfollows without them.
  const bool started = host_.workers->Start([session, messages, parent, guard, channel, life = host_.life,
                                             pauses = services_.pauses, records = records_, ownOnly] {
    const UnfollowWhich which = ownOnly ? UnfollowWhich::Ours : UnfollowWhich::All;
    RecordStores* open = records != nullptr && records->ShopStoreOpen() ? records : nullptr;
    const QString text = QString::fromStdString(
        UnfollowShops(*session, which, open, StopToken(session, life), pauses.get()).message);
    channel->Post([messages, parent, guard, text] {
      messages->Show(parent.data(), text, kTitle, MessageButtons::Ok);
      if (!guard) return;
      guard->setText(QString::fromUtf8(kUnfollowIdleCaption));
      guard->setEnabled(true);
    });
  });
  if (!started) {
    button->setText(QString::fromUtf8(kUnfollowIdleCaption));
    button->setEnabled(true);
  }
}

}  // namespace ravo
