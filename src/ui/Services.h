#pragma once
// Everything the window reaches outside itself goes through these seams, so that tests can record
// and script it: message boxes, the browser, file dialogs, the clipboard, powering off, and where
// the settings live.
#include <QString>

#include <filesystem>
#include <memory>
#include <string>

#include "http/HostRoles.h"
#include "keyring/SessionKeyring.h"
#include "notify/Notifier.h"
#include "session/Pacing.h"

class QWidget;

namespace ravo {

enum class MessageButtons { Ok, OkCancel, YesNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A modal box; returns when it is closed. Texts are shown as plain text, never as rich text.
  virtual MessageAnswer Show(QWidget* parent, const QString& text, const QString& title, MessageButtons buttons) = 0;
};

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Opens the URL in the user's browser. Only http and https URLs are opened.
  virtual void Open(const QString& url) = 0;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file, or "" when the user cancelled.
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter) = 0;
  // The file to write, or "" when the user cancelled; `suggested` is the name offered first.
  virtual QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual QString Text() = 0;
};

class PowerControl {
 public:
  virtual ~PowerControl() = default;
  // Asks the system to power off; false when it refused or could not be asked.
  virtual bool PowerOff() = 0;
};

struct Services {
  HostRoles hosts;
  // Empty when no settings file may be used; settingsProblem then says why, once, at start-up.
  std::filesystem::path settingsPath;
  std::string settingsProblem;
  std::shared_ptr<MessageBoxes> messages;
  std::shared_ptr<UrlOpener> urls;
  std::shared_ptr<FileDialogs> files;
  std::shared_ptr<Clipboard> clipboard;
  std::shared_ptr<PowerControl> power;
  // Where a login kept on request lives (the desktop keyring); may be null.
  std::shared_ptr<SessionVault> vault;
  // What the runs' pauses for a throttling store wait on; null is the real clock.
  std::shared_ptr<PauseClock> pauses;
  // Desktop notifications, for what the person should hear of while looking elsewhere; may be null.
  std::shared_ptr<Notifier> notifier;

  // The real ones: settings beside the program, hosts from its [hosts] section, Qt's dialogs and
  // the desktop's browser, and logind for powering off.
  static Services Production();
};

}  // namespace ravo
