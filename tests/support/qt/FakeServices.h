#pragma once
// Recording and scripted stand-ins for the window's seams, for GUI tests.
#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "support/FakePauseClock.h"
#include "ui/Services.h"
#include "support/FakeNotifier.h"
#include "support/FakeServer.h"
#include "support/FakeVault.h"

namespace ravo::test {

struct ShownMessage {
  QString text;
  QString title;
  MessageButtons buttons = MessageButtons::Ok;
  QWidget* parent = nullptr;
  bool onUiThread = false;  // shown on the application's thread
};

// Records every box and answers from a queue; with the queue empty, OK boxes and OK/Cancel boxes
// answer OK and Yes/No boxes answer Yes.
class FakeMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* parent, const QString& text, const QString& title, MessageButtons buttons) override {
    ShownMessage shown{text, title, buttons, parent, OnUiThread()};
    std::function<void(const ShownMessage&)> hook;
    MessageAnswer answer = buttons == MessageButtons::YesNo ? MessageAnswer::Yes : MessageAnswer::Ok;
    {
      std::lock_guard lock(mutex_);
      shown_.push_back(shown);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      hook = whileShown_;
    }
    // Runs as if the box were still open: what a test sees here is what the user would see.
    if (hook) hook(shown);
    return answer;
  }

  void QueueAnswer(MessageAnswer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  void WhileShown(std::function<void(const ShownMessage&)> hook) {
    std::lock_guard lock(mutex_);
    whileShown_ = std::move(hook);
  }
  std::vector<ShownMessage> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return shown_.size();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
    answers_.clear();
  }

 private:
  static bool OnUiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
  }

  mutable std::mutex mutex_;
  std::vector<ShownMessage> shown_;
  std::deque<MessageAnswer> answers_;
  std::function<void(const ShownMessage&)> whileShown_;
};

class FakeUrlOpener : public UrlOpener {
 public:
  void Open(const QString& url) override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
  }
  std::vector<QString> Opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<QString> opened_;
};

// Answers every open-file dialog with the path it was given, and every save-file dialog with its own
// ("" is a cancelled dialog).
class FakeFileDialogs : public FileDialogs {
 public:
  struct Request {
    QString title;
    QString filter;
    QString suggested;  // save dialogs only
  };

  QString OpenFile(QWidget*, const QString& title, const QString& filter) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({title, filter, {}});
    return path_;
  }
  QString SaveFile(QWidget*, const QString& title, const QString& filter, const QString& suggested) override {
    std::lock_guard lock(mutex_);
    saves_.push_back({title, filter, suggested});
    return savePath_;
  }
  void SetPath(const QString& path) {
    std::lock_guard lock(mutex_);
    path_ = path;
  }
  void SetSavePath(const QString& path) {
    std::lock_guard lock(mutex_);
    savePath_ = path;
  }
  std::vector<Request> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::vector<Request> Saves() const {
    std::lock_guard lock(mutex_);
    return saves_;
  }

 private:
  mutable std::mutex mutex_;
  QString path_;
  QString savePath_;
  std::vector<Request> requests_;
  std::vector<Request> saves_;
};

class FakeClipboard : public Clipboard {
 public:
  QString Text() override {
    std::lock_guard lock(mutex_);
    return text_;
  }
  void SetText(const QString& text) {
    std::lock_guard lock(mutex_);
    text_ = text;
  }

 private:
  mutable std::mutex mutex_;
  QString text_;
};

// Counts power-off requests and answers them with a given result (refused by default, as a
// system without the privilege would).
class FakePowerControl : public PowerControl {
 public:
  bool PowerOff() override {
    std::lock_guard lock(mutex_);
    ++calls_;
    return result_;
  }
  int Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void SetResult(bool result) {
    std::lock_guard lock(mutex_);
    result_ = result;
  }

 private:
  mutable std::mutex mutex_;
  int calls_ = 0;
  bool result_ = false;
};

// The services for a window under test, with typed handles on each fake.
struct FakeServiceSet {
  std::shared_ptr<FakeMessageBoxes> messages = std::make_shared<FakeMessageBoxes>();
  std::shared_ptr<FakeUrlOpener> urls = std::make_shared<FakeUrlOpener>();
  std::shared_ptr<FakeFileDialogs> files = std::make_shared<FakeFileDialogs>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakePowerControl> power = std::make_shared<FakePowerControl>();
  std::shared_ptr<FakeVault> vault = std::make_shared<FakeVault>();
  // No run of a window under test waits out a pause for a throttling store.
  std::shared_ptr<FakePauseClock> pauses = std::make_shared<FakePauseClock>();
  std::shared_ptr<FakeNotifier> notifier = std::make_shared<FakeNotifier>();
  Services services;
};

// Every host role points at a local port where nothing listens, so that no test ever reaches out of
// the machine (the window fetches at creation); point roles at a fake server through `services.hosts`.
inline FakeServiceSet MakeFakeServices(const std::filesystem::path& settingsPath) {
  FakeServiceSet set;
  set.services.settingsPath = settingsPath;
  const std::string nowhere = "127.0.0.1:" + std::to_string(FakeServer::UnusedPort());
  for (size_t i = 0; i < kHostRoleCount; ++i) set.services.hosts.Set(static_cast<HostRole>(i), nowhere);
  set.services.messages = set.messages;
  set.services.urls = set.urls;
  set.services.files = set.files;
  set.services.clipboard = set.clipboard;
  set.services.power = set.power;
  set.services.vault = set.vault;
  set.services.pauses = set.pauses;
  set.services.notifier = set.notifier;
  return set;
}

}  // namespace ravo::test
