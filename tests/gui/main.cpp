// The GUI tests share one QApplication that lives for the whole run.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The tests drive real windows without a screen, also when ctest lists them.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Every window joins its workers when it goes, so the process ends with its regular clean-up.
  return RUN_ALL_TESTS();
}
