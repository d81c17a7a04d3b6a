#include <QApplication>
#include <QFont>
#include <QImageReader>
#include <QSessionManager>
#include <QSocketNotifier>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "app/MainWindow.h"
#include "app/WindowOptions.h"
#include "ui/Services.h"
#include "ui/UpdateCheck.h"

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
  // No core file: one would hold the store session, which is kept nowhere on disk.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Reading the font configuration is a good part of start-up; it runs beside the display
  // connection instead of after it (fontconfig is thread-safe, and Qt finds it ready).
  std::thread([] { FcInit(); }).detach();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qinghefang-ravo"));
  QApplication::setApplicationDisplayName(QStringLiteral("青禾坊ravo"));
  // A 64-pixel copy of the installed icon, format named: decoding the 256-pixel one and probing
  // its format took longer than connecting to the display. Told not to guess the format, the reader
  // also leaves the image-format plugins unloaded, which it would otherwise open one by one to ask.
  QImageReader icon(QStringLiteral(":/window-icon.png"), "png");
  icon.setAutoDetectImageFormat(false);
  QApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));
  QApplication::setDesktopFileName(QStringLiteral("qinghefang-ravo"));
  UseCaptionFont(app);

  // The version question goes out now, on its own thread, so that the publisher's answer (and
  // opening the network library) overlaps building the window instead of delaying it. Not earlier:
  // loading libraries is serialised, and the display connection loads Qt's plugins.
  ravo::Services services = ravo::Services::Production();
  ravo::WindowStart start;
  start.scan = QApplication::arguments().contains(QString::fromLatin1(ravo::kScanOption));
  ravo::VersionCheck version(services.hosts);
  auto window = std::make_unique<ravo::MainWindow>(services, start);
  if (const ravo::VersionAnswer answer = version.AnswerWithin(std::chrono::milliseconds(ravo::kVersionAnswerLimitMs));
      answer.OffersUpdate()) {
    // A newer version is offered before any window: the one built meanwhile goes, before its
    // start-up fetches could run in the box's event loop, and is built again if the user goes on.
    window.reset();
    if (!ravo::OfferUpdate(services, answer)) return 0;
    window = std::make_unique<ravo::MainWindow>(services, start);
  }
  // The settings are saved also when the session ends or the process is asked to stop; the
  // browser is not opened then.
  ravo::MainWindow* w = window.get();
  QObject::connect(&app, &QGuiApplication::commitDataRequest, w,
                   [w](QSessionManager&) { w->RunClosingSequence(false); });
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [w] {
      w->RunClosingSequence(false);
      QApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
  }
  w->show();
  const int code = app.exec();
  // The window goes first: it stops its runs and joins them, so that no thread is inside a request
  // when the program's clean-up runs. The version question, still open when the publisher never
  // answered, is cancelled and joined after it.
  window.reset();
  return code;
}
