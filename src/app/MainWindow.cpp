#include "app/MainWindow.h"

namespace ravo {

namespace {
// The window's outer size is 711×604 with a classic frame; the client area below is what remains
// inside that frame, and every control's place is given in client coordinates.
constexpr int kClientWidth = 703;
constexpr int kClientHeight = 577;
}  // namespace

MainWindow::MainWindow(const HostRoles& hosts, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("窗口"));
  setWindowTitle(QString::fromUtf8(kProductCaption) +
                 QString::fromStdString(hosts.Host(HostRole::PublisherSiteHost)));
  move(50, 50);
  setFixedSize(kClientWidth, kClientHeight);
}

}  // namespace ravo
