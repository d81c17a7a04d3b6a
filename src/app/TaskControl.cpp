#include "app/TaskControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>
#include <system_error>
#include <thread>

#include "app/AppState.h"

namespace ravo {
namespace {

// The parent is looked at only on the window thread, where it may have been destroyed meanwhile.
MessageAnswer ShowOnUi(MessageBoxes& messages, const QPointer<QWidget>& parent, const QString& text,
                       const QString& title, MessageButtons buttons) {
  return UiCall([&] { return messages.Show(parent.data(), text, title, buttons); });
}

}  // namespace

BusyFlag& BusyFlag::Process() {
  // Never destroyed: detached workers may still look at it while the process ends.
  static BusyFlag* const flag = new BusyFlag;
  return *flag;
}

BusyFlag::Token BusyFlag::TryAcquire() {
  const Token token = lastToken_.fetch_add(1) + 1;
  Token expected = 0;
  return owner_.compare_exchange_strong(expected, token) ? token : 0;
}

bool BusyFlag::ReleaseIfOwned(Token token) {
  if (token == 0) return false;
  Token expected = token;
  return owner_.compare_exchange_strong(expected, 0);
}

bool StartWorker(std::function<void()> routine) {
  try {
    std::thread(std::move(routine)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool RunOnUiThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  // When the application goes away before the call is delivered, Qt drops the call and wakes us
  // without running it; `ran` tells the two apart.
  bool ran = false;
  QMetaObject::invokeMethod(
      app,
      [&] {
        fn();
        ran = true;
      },
      Qt::BlockingQueuedConnection);
  return ran;
}

bool RequireLogin(MessageBoxes& messages, QWidget* parent) {
  if (LoggedIn != 0) return true;
  ShowMessage(messages, parent, QStringLiteral("请先登陆京东账号"), QStringLiteral("提示信息"));
  return false;
}

MessageAnswer ShowMessage(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                          MessageButtons buttons) {
  return ShowOnUi(messages, QPointer<QWidget>(parent), text, title, buttons);
}

std::int64_t PaceMilliseconds(std::int64_t amount, int unit) {
  std::int64_t multiplier = 1;
  switch (unit) {
    case kPaceSeconds:
      multiplier = 1000;
      break;
    case kPaceMinutes:
      multiplier = 60000;
      break;
    case kPaceHours:
      multiplier = 3600000;
      break;
    default:
      break;
  }
  if (amount <= 0) return 0;
  if (amount > kMaxPaceMs / multiplier) return kMaxPaceMs;
  return amount * multiplier;
}

int PacedWait(std::int64_t amount, int unit) {
  const std::int64_t total = PaceMilliseconds(amount, unit);
  const QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || QThread::currentThread() != app->thread()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(total));
    return 1;
  }
  // A nested event loop rather than a sleep, so the window keeps painting and handling input. A
  // QTimer takes at most INT_MAX ms, so longer waits re-arm it until the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(total);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  const auto arm = [&] {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    timer.start(static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX)));
  };
  QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
    if (std::chrono::steady_clock::now() >= deadline)
      loop.quit();
    else
      arm();
  });
  arm();
  // Returns early only when the application is quitting, which ends the wait with it.
  loop.exec();
  return 1;
}

MessageAnswer RunContext::Message(const QString& text, const QString& title, MessageButtons buttons) const {
  return ShowOnUi(*messages_, parent_, text, title, buttons);
}

// Everything a worker needs after its button may be gone: the worker keeps this alive, not the
// RunButton.
struct RunButton::Shared {
  QPointer<QPushButton> button;
  RunDefinition definition;
  std::shared_ptr<MessageBoxes> messages;
  QPointer<QWidget> messageParent;
  BusyFlag* flag;
  // The newest run this button started. Read and written on the window thread only.
  BusyFlag::Token lastRun = 0;
};

RunButton::RunButton(QPushButton* button, RunDefinition definition, std::shared_ptr<MessageBoxes> messages,
                     QWidget* messageParent, BusyFlag& flag)
    : shared_(std::make_shared<Shared>()) {
  shared_->button = button;
  shared_->definition = std::move(definition);
  shared_->messages = std::move(messages);
  shared_->messageParent = messageParent != nullptr ? messageParent : button->window();
  shared_->flag = &flag;
  connection_ = QObject::connect(button, &QPushButton::clicked, button, [this] { Press(); });
}

RunButton::~RunButton() { QObject::disconnect(connection_); }

void RunButton::Press() {
  const std::shared_ptr<Shared> shared = shared_;
  const RunDefinition& def = shared->definition;
  QPushButton* button = shared->button.data();
  if (button == nullptr) return;

  if (def.preCheck && !def.preCheck()) return;

  if (button->text() != def.idleCaption) {
    // A stop request. Only this button's own run is released; the worker sees it at its next check.
    button->setText(def.idleCaption);
    shared->flag->ReleaseIfOwned(shared->lastRun);
    return;
  }

  if (shared->flag->IsBusy()) {
    ShowMessage(*shared->messages, shared->messageParent.data(), def.busyMessage, def.busyTitle);
    return;
  }

  if (def.ownCheck && !def.ownCheck()) return;

  // The flag is taken here on the window thread rather than first thing in the worker: that closes
  // the gap in which a second button could start a run before the new worker got going.
  const BusyFlag::Token token = shared->flag->TryAcquire();
  if (token == 0) {
    // The own check let events run and another run started meanwhile.
    ShowMessage(*shared->messages, shared->messageParent.data(), def.busyMessage, def.busyTitle);
    return;
  }
  shared->lastRun = token;
  button->setText(def.runningCaption);
  if (def.prepare) def.prepare();

  const bool started = StartWorker([shared, token] {
    const RunDefinition& def = shared->definition;
    RunContext context(*shared->flag, token, shared->messages, shared->messageParent, def.closingMessage);
    try {
      if (def.body) def.body(context);
    } catch (...) {
      // Failures stay quiet; the run still ends the regular way so the button is usable again.
    }
    if (!context.ClosingMessage().isEmpty()) context.Message(context.ClosingMessage());
    UiCall([&] {
      shared->flag->ReleaseIfOwned(token);
      // A newer run of this button owns the caption now.
      if (shared->lastRun == token && shared->button) shared->button->setText(def.idleCaption);
    });
  });
  // The caption keeps the running caption, so the next press counts as a stop and restores it.
  if (!started) shared->flag->ReleaseIfOwned(token);
}

bool RefuseWhileBusy(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                     const BusyFlag& flag) {
  if (!flag.IsBusy()) return false;
  ShowMessage(messages, parent, text, title);
  return true;
}

ShutdownControl::ShutdownControl(QTimer* timer, std::shared_ptr<PowerControl> power,
                                 std::shared_ptr<MessageBoxes> messages, QWidget* messageParent)
    : timer_(timer), power_(std::move(power)), messages_(std::move(messages)), parent_(messageParent) {
  // Repeating, so a shutdown the system refused is asked for again a period later.
  timer->setSingleShot(false);
  connection_ = QObject::connect(timer, &QTimer::timeout, timer, [power = power_] { power->PowerOff(); });
}

ShutdownControl::~ShutdownControl() { QObject::disconnect(connection_); }

MessageAnswer ShutdownControl::Prompt() {
  // Armed before asking: nobody answering still leads to the shutdown.
  UiCall([this] {
    if (timer_) timer_->start(kShutdownPeriodMs);
  });
  const MessageAnswer answer = ShowOnUi(*messages_, parent_, QString::fromUtf8(kShutdownPromptText),
                                        QString::fromUtf8(kShutdownPromptTitle), MessageButtons::OkCancel);
  if (answer == MessageAnswer::Cancel) {
    UiCall([this] {
      if (timer_) timer_->stop();
    });
  }
  return answer;
}

}  // namespace ravo
