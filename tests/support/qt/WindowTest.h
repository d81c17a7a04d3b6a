#pragma once
// The base of the window tests: the fake services over a settings file of the test's own, the test
// CA trusted for the fixture's life, and the real window when a test asks for it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowSession.h"

namespace ravo::test {

class WindowTest : public ::testing::Test {
 protected:
  // The application comes before any widget of the fixture or of the test.
  WindowTest() { TestApplication(); }

  // The window is closed here rather than with the members, so that it goes before the fake stores
  // of a derived fixture that its workers may still be talking to; every run must have ended first.
  void TearDown() override {
    EXPECT_TRUE(SpinUntil([this] { return !window || !window->busy.IsBusy(); }));
    window.reset();
  }

  // The window on the services as they are set now.
  MainWindow& OpenWindow() {
    window = std::make_unique<MainWindow>(fakes.services);
    return *window;
  }
  // Puts a store session into the window, as a completed QR login would.
  std::shared_ptr<StoreSession> LogIn(const std::string& cookies = "pt_key=k1", bool loggedIn = true) {
    return UseSession(*window, fakes.services.hosts, cookies, loggedIn);
  }

  TrustedTestCa trustedCa;
  TempDir dir;
  FakeServiceSet fakes = MakeFakeServices(dir / "config.ini");
  std::unique_ptr<MainWindow> window;
};

}  // namespace ravo::test
