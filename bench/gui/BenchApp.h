#pragma once
// The one application object the window figures share, made on first use. Lists and tabs are
// measured offscreen; the start-up figures start programs of their own instead.
#include <QApplication>

namespace ravo::bench {

inline QApplication& App() {
  if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
  static int argc = 3;
  static char name[] = "ravo_bench";
  static char platformFlag[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, platformFlag, platform, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace ravo::bench
