#include <QApplication>

#include "app/MainWindow.h"
#include "app/SettingsFile.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qinghefang-ravo"));
  const std::filesystem::path config = ravo::DefaultConfigPath();
  ravo::MainWindow window(ravo::LoadHostRoles(config));
  window.show();
  return app.exec();
}
