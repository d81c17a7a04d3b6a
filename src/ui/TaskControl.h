#pragma once
// Run buttons and the automatic shutdown.
//
// Every long run goes the same way: its button starts it on one of the window's worker threads under
// the one busy flag, pressing the button again asks it to stop, and the run stops at its next check.
// A run never touches a widget: its events reach the window through the one channel.
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "session/PassLock.h"
#include "session/RunControl.h"
#include "settings/SettingsFile.h"
#include "ui/RunChannel.h"
#include "ui/Services.h"

class QPushButton;
class QTimer;
class QWidget;

namespace ravo {

class StoreSession;

// Busy messages of the start buttons and of the trial list's select-all button. The wordings differ
// on purpose, character for character.
inline constexpr char kBusyMessageRuns[] = "当前有任务正在进行，请停止后再继续";
inline constexpr char kBusyTitleRuns[] = "信息框";
inline constexpr char kBusyMessageReportSearch[] = "当前有任务进在进行，请先停止后再进行操作";
inline constexpr char kBusyTitleReportSearch[] = "提示信息";
inline constexpr char kBusyMessageSelectAll[] = "当前有任务正在进行，请停止后再进行操作";
inline constexpr char kBusyTitleSelectAll[] = "提示信息";

inline constexpr char kShutdownPromptText[] = "本次任务完成，60秒后将自动关机，点击取消可停止本次关机事件";
inline constexpr char kShutdownPromptTitle[] = "提示信息";
inline constexpr int kShutdownPeriodMs = 60000;

inline constexpr char kClosingTitle[] = "提示信息";

// A press whose account has a pass running elsewhere (a terminal, the timer, another window); %1 is
// the account.
inline constexpr char kPassBusyMessage[] = "账号 %1 的另一个任务正在运行，请等它结束后再开始";
inline constexpr char kPassBusyTitle[] = "提示信息";

// Where the pass lock of the account a run acts for lives (see PassLock).
struct PassLockPlace {
  std::filesystem::path directory;
  std::string account;
};

// A modal message box of the seam. Window thread.
MessageAnswer ShowMessage(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                          MessageButtons buttons = MessageButtons::Ok);

// How a run a button started came to its end.
struct RunClosing {
  RunOutcome outcome;
  // The session it ran in; null for a run that goes on through a logout.
  std::shared_ptr<StoreSession> session;
  // It acted for the logged-in account at the store (it held the account's pass lock).
  bool forAccount = false;
  // Items failed at its end that nobody has asked the store about (see LoginWatch).
  bool loginInDoubt = false;
  std::optional<PassKind> passKind;
};

// What the window gives every run it starts: the one channel, the worker threads (joined at
// closing), the program's lifetime and the current store session.
struct RunHost {
  UiChannel* channel = nullptr;
  WorkerPool* workers = nullptr;
  std::shared_ptr<Lifetime> life;
  std::function<std::shared_ptr<StoreSession>()> session;
  // Window thread: each run's end, whatever its tab, before its closing message is shown.
  std::function<void(const RunClosing&)> closed;
  // Window thread: a run found that the store no longer knows the login of `session`.
  std::function<void(const std::shared_ptr<StoreSession>& session)> loginEnded;
};

// One run's start/stop button and what it does around the run's worker body.
struct RunDefinition {
  QString idleCaption;
  QString runningCaption;
  // Before everything else, also before a stop press is recognised (the login check). Shows its own
  // message and returns false to end the press.
  std::function<bool()> preCheck;
  // Shown when another run holds the busy flag.
  QString busyMessage = QString::fromUtf8(kBusyMessageRuns);
  QString busyTitle = QString::fromUtf8(kBusyTitleRuns);
  // After the busy check (the session check). Shows its own message and returns false to end the press.
  std::function<bool()> ownCheck;
  // On the window thread, after the caption shows the running caption and before the worker starts
  // (clearing the run's list).
  std::function<void()> prepare;
  // On the window thread, after `prepare`: takes the snapshot of the form and returns what runs on
  // a worker. The run reports through a sink whose Finished calls the ticket's finish.
  std::function<std::function<void()>(RunTicket)> start;
  // Before `prepare`, on a worker: whether the store still knows the session (a request). When it
  // does not, `sessionRefused` runs on the window thread and the press ends.
  std::function<bool()> sessionCheck;
  std::function<void()> sessionRefused;
  // On the window thread at the press: the lock of the account the run acts for, for a run that
  // changes something at the store for the account; nullopt or empty for none. The lock is taken on
  // a worker before the session check, so a refused press asks the store nothing. When another pass
  // of the account holds it, kPassBusyMessage is shown and the run does not start; otherwise the
  // run holds the lock until its body returns. A lock that cannot be made at all lets the run go
  // without one.
  std::function<std::optional<PassLockPlace>()> passLock;
  // Which of the account's passes the run is, for what the person is told of how it ended; none
  // for a run that is not one.
  std::optional<PassKind> passKind;
  // A run that does not talk to the store for the account (the report search) goes on through a
  // logout; every other run stops with the session it started in.
  bool stopsAtLogout = true;
  // Shown after the run, also after a stop, unless the run's outcome names another (or none).
  QString closingMessage;
};

// Connects a button to the start/stop handling of one run.
//
// A press while the caption is not the idle caption is a stop request: the caption goes back at
// once and the run's flag is released; the worker notices at its next check. Otherwise, when no run
// is active and the checks pass, the button shows the running caption, the flag is taken for the
// new run and the body starts on a worker. When the body returns, the worker shows the closing
// message and waits for it, releases the flag if the run still holds it and puts the idle caption
// back, unless the button has started a newer run by then.
class RunButton {
 public:
  // The flag, the channel and the pool must outlive every run the button starts.
  RunButton(QPushButton* button, RunDefinition definition, std::shared_ptr<MessageBoxes> messages,
            QWidget* messageParent, BusyFlag& flag, RunHost* host = nullptr);
  ~RunButton();
  RunButton(const RunButton&) = delete;
  RunButton& operator=(const RunButton&) = delete;

  // The click handler; connected to the button's clicked signal by the constructor.
  void Press();

 private:

  struct Shared;
  // The rest of a press once the flag is taken and the session is known to be good.
  static void Begin(const std::shared_ptr<Shared>& shared, BusyFlag::Token token,
                    std::shared_ptr<PassLock> pass = nullptr);
  std::shared_ptr<Shared> shared_;
  QMetaObject::Connection connection_;
};

// The login check of the run start buttons, on the window thread: true when logged in, else tells the
// user "请先登陆京东账号" and gives false.
bool RequireLogin(MessageBoxes& messages, QWidget* parent, const StoreSession* session);

// For controls that refuse to act during a run (the select-all button): when a run is active, shows
// the message on the window thread and returns true.
bool RefuseWhileBusy(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                     const BusyFlag& flag);

// The shutdown after a long run. The timer belongs to the main window; each of its ticks asks the
// power seam to power off and the timer keeps its period, so a refused shutdown is tried again every
// period for as long as it stays armed.
class ShutdownControl {
 public:
  ShutdownControl(QTimer* timer, std::shared_ptr<PowerControl> power, std::shared_ptr<MessageBoxes> messages,
                  QWidget* messageParent = nullptr);
  ~ShutdownControl();
  ShutdownControl(const ShutdownControl&) = delete;
  ShutdownControl& operator=(const ShutdownControl&) = delete;

  // Window thread: arms the timer with kShutdownPeriodMs, then asks with OK/Cancel; Cancel disarms
  // it. The countdown runs while the question is open. Returns the answer.
  MessageAnswer Prompt();

 private:
  QPointer<QTimer> timer_;
  std::shared_ptr<PowerControl> power_;
  std::shared_ptr<MessageBoxes> messages_;
  QPointer<QWidget> parent_;
  QMetaObject::Connection connection_;
};

}  // namespace ravo
