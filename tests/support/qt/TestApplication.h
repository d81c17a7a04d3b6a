#pragma once
// The one QApplication of a GUI test program. Every GUI test calls this first; it reuses an
// application another test already made, since a process may hold only one. One made here is
// never destroyed: among the exit handlers it would go after the toolkit's own globals it uses.
#include <QApplication>

#include <string>

namespace ravo::test {

// `platform`, when given to the first call, names the window system in place of QT_QPA_PLATFORM,
// which then stays as it is for the programs this one starts: the benchmarks draw their own
// windows offscreen and start the window program on the X server.
inline QApplication& TestApplication(const char* platform = nullptr) {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static char name[] = "test_gui";
  static char platformFlag[] = "-platform";
  static std::string chosen = platform != nullptr ? platform : "";
  static char* argv[] = {name, platformFlag, chosen.data(), nullptr};
  static int argc = platform != nullptr ? 3 : 1;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace ravo::test
