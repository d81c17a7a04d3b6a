#pragma once
// The account panel on the right of the window: the QR-code login driven by the one-second poll,
// the logged-in view with avatar, name and bean count, logout, the keep-alive, and the button that
// unfollows every shop. Everything here runs on the window thread except the unfollow requests.
#include <QObject>
#include <QString>

#include <string>

#include "account/AccountApi.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;

namespace ravo {

class ClickableLabel;
class PictureBox;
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
  QTimer* poll = nullptr;          // 时钟1
  QTimer* heartbeat = nullptr;     // 时钟_心跳包
};

enum PanelState : int { kAwaitingScan = 0, kPanelLoggedIn = 1 };

inline constexpr int kPollPeriodMs = 1000;
// Often enough to keep the store session of a long trial run alive, rare enough to cost nothing.
inline constexpr int kHeartbeatPeriodMs = 15 * 60 * 1000;

inline constexpr char kLoginRefusedCaption[] = "登陆失败，请重新扫码";
inline constexpr char kSessionExpiredMessage[] = "登陆信息已过期，请重新登陆";
inline constexpr char kUnfollowIdleCaption[] = "店铺取关";
inline constexpr char kUnfollowBusyCaption[] = "正在取关";

class AccountPanel : public QObject {
  Q_OBJECT

 public:
  AccountPanel(Services& services, const AccountControls& controls, QWidget* messageParent);
  ~AccountPanel() override;

  // The awaiting-scan panel at once; the login page, a fresh QR code and the one-second poll as soon
  // as the store has answered (loginStarted).
  void StartLogin();
  // One tick of the poll.
  void PollTick();
  // Fills avatar, name and bean count of the account that just logged in.
  void CompleteLogin();
  void LoginPanelState(int state);
  // "查询中", a short paced wait so it shows, then the balance.
  void RefreshBeanBalance();
  // Ends the store session and starts a new login.
  void Logout();
  // The session check of the run start buttons: true when the store still knows the session;
  // otherwise tells the user, logs out and returns false.
  bool CheckSession();
  // Unfollows every followed shop; a click while it works is ignored.
  void UnfollowAllShops();
  void SendHeartbeat();

  const LoginState& login() const { return login_; }

 signals:
  // A new QR code is shown (blank when the store did not send one) and the poll runs.
  void loginStarted();
  // The store accepted a login; `account` is the nick name it knows the account by.
  void loggedIn(const QString& account);
  void loggedOut();

 private:
  void ShowNewQrCode();
  void ShowCodeAndPoll(const LoginState& login, const std::string& picture);

  Services& services_;
  AccountControls controls_;
  QWidget* messageParent_;
  LoginState login_;
  int loginGeneration_ = 0;
};

}  // namespace ravo
