#pragma once
// The account panel on the right of the window: the QR-code login driven by the one-second poll,
// the logged-in view with avatar, name and bean count, logout, the keep-alive, and the button that
// unfollows every shop, whose context menu unfollows only the shops the program followed. The handlers run on the window thread and never wait for the store: each
// request goes to a worker, and its answer comes back through the window's channel.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/LoginFlow.h"
#include "settings/SettingsFile.h"

class QLabel;
class QMenu;
class QPoint;
class QPushButton;
class QTimer;
class QWidget;

namespace ravo {

class ClickableLabel;
class PictureBox;
class RecordStores;
class SessionSlot;
class StoreSession;
struct RunHost;
struct Services;

// The window-level controls the panel drives; the window owns them.
struct AccountControls {
  QLabel* scanHint = nullptr;      // 标签_扫码登陆提示
  PictureBox* avatar = nullptr;    // 图片框_用户头像
  PictureBox* qrCode = nullptr;    // 图片框_二维码
  QLabel* userName = nullptr;      // 标签_登陆用户名
  QPushButton* unfollow = nullptr; // 按钮_店铺取关
  QPushButton* logout = nullptr;   // 按钮_退出
  QLabel* loginState = nullptr;    // 标签_登陆状态
  QLabel* beanCount = nullptr;     // 标签_京豆数量
  ClickableLabel* beanRefresh = nullptr;  // 标签_京豆刷新
  ClickableLabel* accounts = nullptr;     // 标签_切换账号: opens the remembered accounts
  QTimer* poll = nullptr;          // 时钟1
  QTimer* heartbeat = nullptr;     // 时钟_心跳包
};

enum PanelState : int { kAwaitingScan = 0, kPanelLoggedIn = 1 };

inline constexpr int kPollPeriodMs = 1000;
// A code that did not come is asked for again after this pause, doubled after each miss up to the
// longest: a window started before the network is up gets its code soon after, without asking the
// store every second through a long outage.
inline constexpr int kCodeRetryFirstMs = 2000;
inline constexpr int kCodeRetryLongestMs = 60 * 1000;
// Often enough to keep the store session of a long trial run alive, rare enough to cost nothing.
inline constexpr int kHeartbeatPeriodMs = 15 * 60 * 1000;

inline constexpr char kLoginRefusedCaption[] = "登陆失败，请重新扫码";
inline constexpr char kNoStoreCaption[] = "无法连接京东，正在重试";
inline constexpr char kSessionExpiredMessage[] = "登陆信息已过期，请重新登陆";
inline constexpr char kUnfollowIdleCaption[] = "店铺取关";
inline constexpr char kUnfollowBusyCaption[] = "正在取关";
// The entry of the unfollow button's context menu.
inline constexpr char kUnfollowOwnAction[] = "只取关本软件关注的店铺";
// A picked account the window could not log in with; %1 is its name.
inline constexpr char kPickedLoginEndedMessage[] = "账号 %1 的登陆已失效，请扫码登陆";
inline constexpr char kPickedLoginUnreadMessage[] = "无法从密钥环读取账号 %1 的登陆（%2），请扫码登陆";
inline constexpr char kPickedLoginNoAnswerMessage[] = "京东没有回答，账号 %1 暂时无法登陆，请稍后再试或扫码登陆";

class AccountPanel : public QObject {
  Q_OBJECT

 public:
  // The sessions and the run host belong to the window and outlive the panel.
  AccountPanel(Services& services, const AccountControls& controls, SessionSlot& sessions, RunHost& host,
               QWidget* messageParent);
  ~AccountPanel() override;

  // A new session and the awaiting-scan panel at once; the login page, a fresh QR code and the
  // one-second poll as soon as the store has answered (loginStarted). The window's first login
  // first tries the login the settings say to remember, from the keyring: when the store still
  // knows it, the panel shows that account without a scan.
  void StartLogin();
  // The first login shows a code to scan rather than trying the remembered login (the person asked
  // for a scan: that login has ended). Before the first StartLogin.
  void ScanAtFirstLogin() { scanFirst_ = true; }
  // One tick of the poll: asks the store on a worker unless the previous poll is still out.
  void PollTick();
  // The end of the pause after a code that did not come: asks for one again (nothing when no code is
  // missing).
  void FetchCodeAgain();
  // The pause before the next code request while none came; stopped while there is a code.
  const QTimer& CodeRetry() const { return *codeRetry_; }
  void LoginPanelState(int state);
  // "查询中", a short pause so it shows, then the balance.
  void RefreshBeanBalance();
  // Ends the session at once (its runs stop), tells the store on a worker, and starts a new login.
  // A remembered login is forgotten (its keyring item deleted): it is over at the store too.
  void Logout();
  // The session check of the run start buttons, on a worker: true when the store still knows the
  // current session.
  bool CheckSession();
  // Window thread, after a refused session check: the login has ended (see LoginEnded).
  void SessionRefused();
  // Window thread: the store no longer knows the login of `session`. When that is still the current
  // login (ended already or not), it ends as at a logout (its runs stop, a fresh code comes up) and the person is told, once
  // however many of its requests found it. The remembered login stays remembered: scanning the same
  // account again replaces its keyring item, and the terminal's passes say the login ended.
  void LoginEnded(const std::shared_ptr<StoreSession>& session);
  // Asks the store on a worker whether it still knows the login of `session`, and calls LoginEnded
  // when it does not. Nothing for a session that is not, or no longer, the logged-in one.
  void ConfirmLogin(const std::shared_ptr<StoreSession>& session);
  // Unfollows every followed shop; a click while it works is ignored.
  void UnfollowAllShops();
  // Unfollows only the shops the records say the program followed, which the store still lists; as
  // UnfollowAllShops otherwise, whose button shows it working. From the button's context menu.
  void UnfollowOwnShops();
  QMenu* UnfollowMenu() const { return unfollowMenu_; }
  void SendHeartbeat();

  // The remembered accounts, read on a worker, in a popup under the accounts label; a pick logs in
  // with that account's kept login. Nothing while a login is shown or a pick is out.
  void ShowAccountMenu();
  QMenu* AccountMenu() const { return accountMenu_; }
  // Loads the account's kept login on a worker and logs in with it once the store confirms it; the
  // code and its poll stay as they are until then, and stay when the store does not.
  void PickAccount(const RememberedAccount& account);

  // The account's records: the ledger keeps each balance a refresh reads, and both unfollows keep
  // the program's follows up to date. The window owns them and they outlive the panel's workers.
  void SetRecords(RecordStores* records) { records_ = records; }
  // The balance the login read, for the ledger once the account's records are open.
  const std::optional<BalanceSeen>& LoginBalance() const { return loginBalance_; }

  const LoginState& login() const { return login_; }
  // How many logins have been started; each has a session of its own.
  int LoginGeneration() const { return loginGeneration_; }

 signals:
  // A new QR code is shown (blank when the store did not send one) and the poll runs.
  void loginStarted();
  // The store accepted a login; `account` is the nick name it knows the account by.
  void loggedIn(const QString& account);
  void loggedOut();
  // The store ended the login of `account` (its nick name; "" when not known); emitted once the
  // panel shows a fresh code's place, before the person is told.
  void loginEnded(const QString& account);
  // A poll's answer has been shown.
  void pollAnswered(ravo::PollResult result);
  // A code was asked for and none came: the poll stops and the code is asked for again later.
  void codeMissing();
  // A bean refresh has shown its answer.
  void beansShown();
  // The remembered accounts are in the popup, which is open.
  void accountMenuShown();
  // A pick's answer has been shown: logged in as the account, or the message saying why not.
  void pickAnswered();

 private:
  void ShowCodeAndPoll(const LoginState& login, const std::string& picture);
  void CodeMissing(const std::string& failure);
  LoginOptions Options() const;
  void ShowPollStep(const PollStep& step);
  // The QR login in this session.
  void StartQrLogin(std::shared_ptr<StoreSession> session);
  void ShowLoggedIn(const AccountView& view);
  void ShowAccount(const AccountView& view);
  // StartLogin; `listAccounts` reads the remembered accounts anew for the accounts label (a logout
  // reads them itself, once it has forgotten its own).
  void BeginLogin(bool listAccounts);
  void ListAccounts();
  void ShowAccountList(std::vector<RememberedAccount> accounts);
  // The accounts label is shown while a code is, when there is an account to pick.
  void ShowAccountsLabel();
  // Ends the current login; `forget` also deletes a remembered login's keyring item.
  void EndLogin(bool forget);
  void BuildUnfollowMenu();
  void ShowUnfollowMenu(const QPoint& at);
  void Unfollow(bool ownOnly);
  // Runs `work` on a worker and `done` with its result on the window thread, unless the panel is
  // gone by then, or (thisLoginOnly) a newer login has started.
  template <typename Work, typename Done>
  void InBackground(Work work, Done done, bool thisLoginOnly = true);

  Services& services_;
  AccountControls controls_;
  SessionSlot& sessions_;
  RunHost& host_;
  QWidget* messageParent_;
  LoginState login_;
  int loginGeneration_ = 0;
  bool pollOut_ = false;
  bool beansOut_ = false;
  QTimer* codeRetry_ = nullptr;
  int codeRetryMs_ = kCodeRetryFirstMs;
  bool codeRetryDue_ = false;
  // The outage under way has been put on stderr; the next one is told again.
  bool outageTold_ = false;
  bool scanFirst_ = false;
  // The nick name of the login shown; "" while none is.
  std::string account_;
  std::optional<BalanceSeen> loginBalance_;
  RecordStores* records_ = nullptr;
  // The remembered accounts as last read, and the popup that offers them.
  std::vector<RememberedAccount> accounts_;
  QMenu* accountMenu_ = nullptr;
  bool menuOut_ = false;
  bool pickOut_ = false;
  QMenu* unfollowMenu_ = nullptr;
};

}  // namespace ravo
