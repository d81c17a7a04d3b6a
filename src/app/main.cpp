#include <QApplication>
#include <QFont>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "app/MainWindow.h"
#include "app/Services.h"
#include "app/UpdateCheck.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

// The captions are Chinese and were laid out for a 9-point CJK font.
void UseCaptionFont(QApplication& app) {
  QFont font = app.font();
  // Naming the family is enough: where it is missing, font matching falls back on its own, and
  // listing the installed families first would cost a full font scan at every start.
  font.setFamilies({QStringLiteral("Noto Sans CJK SC"), font.family()});
  font.setPointSize(9);
  app.setFont(font);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qinghefang-ravo"));
  QApplication::setApplicationDisplayName(QStringLiteral("青禾坊ravo"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon.png")));
  QApplication::setDesktopFileName(QStringLiteral("qinghefang-ravo"));
  UseCaptionFont(app);

  ravo::Services services = ravo::Services::Production();
  if (!ravo::StartupUpdateCheck(services)) return 0;

  ravo::MainWindow window(services);
  // The settings are saved also when the session ends or the process is asked to stop; the
  // browser is not opened then.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.RunClosingSequence(false); });
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&window] {
      window.RunClosingSequence(false);
      QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
  }
  window.show();
  int code = app.exec();
  // Worker runs are never waited for: they end with the process, without running destructors
  // under their feet.
  std::fflush(nullptr);
  std::_Exit(code);
}
