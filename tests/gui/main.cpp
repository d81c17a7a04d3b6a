// The GUI tests share one QApplication that lives for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests drive real windows without a screen, also when ctest lists them.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  int result = RUN_ALL_TESTS();
  // Like the program, end without the exit-time clean-up: a window's detached worker (a feed or a
  // login code fetch) may still be inside a TLS request, and the TLS library's clean-up must not
  // run under it.
  std::fflush(nullptr);
  std::_Exit(result);
}
