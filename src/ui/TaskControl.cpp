#include "ui/TaskControl.h"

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

#include "session/StoreSession.h"

namespace ravo {
namespace {

// The parent is looked at only on the window thread, where it may have been destroyed meanwhile.
MessageAnswer ShowOnUi(MessageBoxes& messages, const QPointer<QWidget>& parent, const QString& text,
                       const QString& title, MessageButtons buttons) {
  return UiCall([&] { return messages.Show(parent.data(), text, title, buttons); });
}

}  // namespace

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

bool RequireLogin(MessageBoxes& messages, QWidget* parent, const StoreSession* session) {
  if (session != nullptr && session->LoggedIn()) return true;
  ShowMessage(messages, parent, QStringLiteral("请先登陆京东账号"), QStringLiteral("提示信息"));
  return false;
}

MessageAnswer ShowMessage(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                          MessageButtons buttons) {
  return ShowOnUi(messages, QPointer<QWidget>(parent), text, title, buttons);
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
  RunHost* host;
  // The newest run this button started. Read and written on the window thread only.
  BusyFlag::Token lastRun = 0;
};

RunButton::RunButton(QPushButton* button, RunDefinition definition, std::shared_ptr<MessageBoxes> messages,
                     QWidget* messageParent, BusyFlag& flag, RunHost* host)
    : shared_(std::make_shared<Shared>()) {
  shared_->host = host;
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

  RunHost* host = shared->host;
  if (def.sessionCheck && host != nullptr) {
    // The check is a request, so it runs on a worker; the press goes on when its answer is back. The
    // flag is already taken, so no other run starts meanwhile.
    const bool started = host->workers->Start([shared, token] {
      const bool good = shared->definition.sessionCheck();
      shared->host->channel->Post([shared, token, good] {
        if (good && shared->flag->StillOwns(token)) {
          Begin(shared, token);
          return;
        }
        shared->flag->ReleaseIfOwned(token);
        if (!good && shared->definition.sessionRefused) shared->definition.sessionRefused();
      });
    });
    if (!started) shared->flag->ReleaseIfOwned(token);
    return;
  }
  Begin(shared, token);
}

void RunButton::Begin(const std::shared_ptr<Shared>& shared, BusyFlag::Token token) {
  const RunDefinition& def = shared->definition;
  QPushButton* button = shared->button.data();
  if (button == nullptr) {
    shared->flag->ReleaseIfOwned(token);
    return;
  }
  button->setText(def.runningCaption);
  if (def.prepare) def.prepare();

  // Window thread: the closing message, then the flag and the caption go back.
  auto finish = [shared, token](const QString& closing) {
    const RunDefinition& def = shared->definition;
    if (!closing.isEmpty())
      shared->messages->Show(shared->messageParent.data(), closing, QString::fromUtf8(kClosingTitle), MessageButtons::Ok);
    shared->flag->ReleaseIfOwned(token);
    // A newer run of this button owns the caption now.
    if (shared->lastRun == token && shared->button) shared->button->setText(def.idleCaption);
  };

  if (def.start && shared->host != nullptr) {
    RunHost* host = shared->host;
    auto finished = std::make_shared<std::atomic<bool>>(false);
    RunTicket ticket;
    ticket.stop = StopToken(shared->flag, token, host->session ? host->session() : nullptr, host->life);
    ticket.finish = [shared, finish, finished](RunOutcome outcome) {
      if (finished->exchange(true)) return;
      finish(outcome.message ? QString::fromStdString(*outcome.message) : shared->definition.closingMessage);
    };
    std::function<void()> body = def.start(ticket);
    const bool started = host->workers->Start([body = std::move(body), channel = host->channel, ticket] {
      try {
        if (body) body();
      } catch (const std::exception& e) {
        LogFailure(std::string("a run failed: ") + e.what());
      }
      // A run that ended without saying so (it failed) still lets go of its button.
      channel->Post([ticket] { ticket.finish(RunOutcome{RunOutcome::End::Failed, std::nullopt}); });
    });
    // The caption keeps the running caption, so the next press counts as a stop and restores it.
    if (!started) shared->flag->ReleaseIfOwned(token);
    return;
  }

  const bool started = StartWorker([shared, token] {
    const RunDefinition& def = shared->definition;
    RunContext context(*shared->flag, token, shared->messages, shared->messageParent, def.closingMessage);
    try {
      if (def.body) def.body(context);
    } catch (const std::exception& e) {
      LogFailure(std::string("a run failed: ") + e.what());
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
