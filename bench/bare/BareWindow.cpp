// The yardstick for the program's start-up and memory: a bare Qt Widgets program that shows an
// empty window of the main window's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare"));
  window.move(50, 50);
  window.setFixedSize(703, 577);
  window.show();
  return app.exec();
}
