#include "ui/TaskControl.h"

#include <QPushButton>
#include <QTimer>

#include <exception>
#include <string>

#include "session/StoreSession.h"

namespace ravo {

bool RequireLogin(MessageBoxes& messages, QWidget* parent, const StoreSession* session) {
  if (session != nullptr && session->LoggedIn()) return true;
  ShowMessage(messages, parent, QStringLiteral("请先登陆京东账号"), QStringLiteral("提示信息"));
  return false;
}

MessageAnswer ShowMessage(MessageBoxes& messages, QWidget* parent, const QString& text, const QString& title,
                          MessageButtons buttons) {
  return messages.Show(parent, text, title, buttons);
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
  std::optional<PassLockPlace> pass = def.passLock ? def.passLock() : std::nullopt;
  if (pass && pass->directory.empty()) pass.reset();
  if ((def.sessionCheck || pass) && host != nullptr) {
    // The lock opens a file and the check is a request, so both run on a worker; the press goes on
    // when the answer is back. The flag is already taken, so no other run starts meanwhile.
    const bool started = host->workers->Start([shared, token, pass = std::move(pass)] {
      auto lock = std::make_shared<PassLock>();
      if (pass) {
        *lock = PassLock::Take(pass->directory, pass->account);
        if (lock->status() == PassLock::Status::Busy) {
          shared->host->channel->Post([shared, token, account = QString::fromStdString(pass->account)] {
            shared->flag->ReleaseIfOwned(token);
            ShowMessage(*shared->messages, shared->messageParent.data(),
                        QString::fromUtf8(kPassBusyMessage).arg(account), QString::fromUtf8(kPassBusyTitle));
          });
          return;
        }
        if (lock->status() == PassLock::Status::Unavailable)
          LogFailure("no pass lock could be made; the run goes on without one");
      }
      const bool good = !shared->definition.sessionCheck || shared->definition.sessionCheck();
      shared->host->channel->Post([shared, token, good, lock] {
        if (good && shared->flag->StillOwns(token)) {
          Begin(shared, token, lock);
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

void RunButton::Begin(const std::shared_ptr<Shared>& shared, BusyFlag::Token token, std::shared_ptr<PassLock> pass) {
  const RunDefinition& def = shared->definition;
  QPushButton* button = shared->button.data();
  RunHost* host = shared->host;
  if (button == nullptr || !def.start || host == nullptr) {
    shared->flag->ReleaseIfOwned(token);
    return;
  }
  button->setText(def.runningCaption);
  if (def.prepare) def.prepare();

  // Window thread: the closing message, then the flag and the caption go back.
  auto finish = [shared, token](const QString& closing) {
    const RunDefinition& def = shared->definition;
    // A stopped run that ends after the next one has started keeps its closing message to itself.
    if (!closing.isEmpty() && !shared->flag->Superseded(token))
      shared->messages->Show(shared->messageParent.data(), closing, QString::fromUtf8(kClosingTitle), MessageButtons::Ok);
    shared->flag->ReleaseIfOwned(token);
    // A newer run of this button owns the caption now.
    if (shared->lastRun == token && shared->button) shared->button->setText(def.idleCaption);
  };

  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<StoreSession> session = def.stopsAtLogout && host->session ? host->session() : nullptr;
  const bool forAccount = session != nullptr && static_cast<bool>(def.passLock);
  RunTicket ticket;
  ticket.stop = StopToken(shared->flag, token, session, host->life);
  if (forAccount)
    ticket.login = std::make_shared<LoginWatch>(session, [host, session] {
      host->channel->Post([host, session] {
        if (host->loginEnded) host->loginEnded(session);
      });
    });
  ticket.finish = [shared, finish, finished, session, forAccount, login = ticket.login](RunOutcome outcome) {
    if (finished->exchange(true)) return;
    const QString closing =
        outcome.message ? QString::fromStdString(*outcome.message) : shared->definition.closingMessage;
    if (shared->host != nullptr && shared->host->closed)
      shared->host->closed(RunClosing{std::move(outcome), session, forAccount, login && login->InDoubt(),
                                      shared->definition.passKind});
    finish(closing);
  };
  std::function<void()> body = def.start(ticket);
  const bool started = host->workers->Start([body = std::move(body), channel = host->channel, ticket, pass] {
    try {
      if (body) body();
    } catch (const std::exception& e) {
      LogFailure(std::string("a run failed: ") + e.what());
    }
    // The pass is over once its body returns, also when a stop made it return early.
    if (pass) pass->Release();
    // A run that ended without saying so (it failed) still lets go of its button.
    channel->Post([ticket] { ticket.finish(RunOutcome{RunOutcome::End::Failed, std::nullopt}); });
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
  if (timer_) timer_->start(kShutdownPeriodMs);
  const MessageAnswer answer = messages_->Show(parent_.data(), QString::fromUtf8(kShutdownPromptText),
                                               QString::fromUtf8(kShutdownPromptTitle), MessageButtons::OkCancel);
  if (answer == MessageAnswer::Cancel && timer_) timer_->stop();
  return answer;
}

}  // namespace ravo
