#include <gtest/gtest.h>

#include <QApplication>

#include "app/MainWindow.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "test_gui";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

TEST(MainWindow, CaptionEndsWithThePublisherSiteFromTheHostRoles) {
  App();
  ravo::HostRoles hosts;
  ASSERT_TRUE(hosts.Set(ravo::HostRole::PublisherSiteHost, "site.test:8080"));
  ravo::MainWindow window(hosts);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("青禾坊ravo V2.5 青禾坊-site.test:8080"));
  EXPECT_EQ(window.objectName(), QStringLiteral("窗口"));
}

}  // namespace
