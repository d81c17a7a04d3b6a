#include "ui/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "notify/DesktopNotifier.h"
#include "settings/SettingsFile.h"

namespace ravo {
namespace {

class QtMessageBoxes : public MessageBoxes {
 public:
  MessageAnswer Show(QWidget* parent, const QString& text, const QString& title, MessageButtons buttons) override {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // By default QMessageBox guesses the format from the content, so a text with tags in it could
    // be rendered as rich text.
    box.setTextFormat(Qt::PlainText);
    // Texts are written with Windows line ends; a bare CR would show as a stray glyph here.
    box.setText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    switch (buttons) {
      case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
      case MessageButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
      case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
      case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
      case QMessageBox::Yes:
        return MessageAnswer::Yes;
      case QMessageBox::No:
        return MessageAnswer::No;
      default:
        // Ok ends up here, and so does a box that closed with no button clicked. For OkCancel the
        // missing button is read as Cancel; a box with Ok alone reports Ok either way.
        return buttons == MessageButtons::OkCancel ? (box.clickedButton() ? MessageAnswer::Ok : MessageAnswer::Cancel)
                                                   : MessageAnswer::Ok;
    }
  }
};

class DesktopUrlOpener : public UrlOpener {
 public:
  void Open(const QString& url) override {
    QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https")))
      return;
    QDesktopServices::openUrl(parsed);
  }
};

class QtFileDialogs : public FileDialogs {
 public:
  QString OpenFile(QWidget* parent, const QString& title, const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
  }
  QString SaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& suggested) override {
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
  }
};

class QtClipboard : public Clipboard {
 public:
  QString Text() override { return QApplication::clipboard()->text(); }
};

// systemd-logind's PowerOff, not interactive: the user already agreed in the program's own prompt,
// and a system that needs more authorisation simply refuses, which the caller retries later.
class LogindPowerControl : public PowerControl {
 public:
  bool PowerOff() override {
    QDBusInterface logind(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                          QStringLiteral("org.freedesktop.login1.Manager"), QDBusConnection::systemBus());
    // Invalid when the bus or the logind service cannot be reached, in which case no call is made.
    if (!logind.isValid()) return false;
    QDBusReply<void> reply = logind.call(QStringLiteral("PowerOff"), false);
    // True means that logind accepted the request without an error, not that the machine is
    // already off.
    return reply.isValid();
  }
};

}  // namespace

Services Services::Production() {
  Services services;
  ConfigLocation location = DefaultConfigLocation();
  services.settingsPath = std::move(location.file);
  services.settingsProblem = std::move(location.problem);
  services.hosts = LoadHostRoles(services.settingsPath);
  services.messages = std::make_shared<QtMessageBoxes>();
  services.urls = std::make_shared<DesktopUrlOpener>();
  services.files = std::make_shared<QtFileDialogs>();
  services.clipboard = std::make_shared<QtClipboard>();
  services.power = std::make_shared<LogindPowerControl>();
  services.vault = KeyringVault();
  // Made when the window first tells the person something: its start pays for no thread and no bus.
  services.notifier = MakeDesktopNotifierOnFirstUse();
  return services;
}

}  // namespace ravo
