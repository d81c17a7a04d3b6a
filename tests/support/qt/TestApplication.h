#pragma once
// The one QApplication of a GUI test program. Every GUI test calls this first; it reuses an
// application another test already made, since a process may hold only one.
#include <QApplication>

namespace ravo::test {

inline QApplication& TestApplication() {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

}  // namespace ravo::test
