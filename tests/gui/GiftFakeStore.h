#pragma once
// The real window on the fake store and publisher of the gift and sign-in runs.
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QElapsedTimer>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/AccountPanel.h"
#include "app/MainWindow.h"
#include "ui/ReportList.h"
#include "ui/TaskControl.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "support/FakeServer.h"
#include "support/FakeShopStore.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"
#include "support/qt/WindowSession.h"

namespace ravo::test {

inline QString U(const char* text) { return QString::fromUtf8(text); }

// The real window with every store role on the fake store, logged in.
class StoreWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    for (HostRole role : {HostRole::PassportHost, HostRole::ShopGiftHost, HostRole::MallHost})
      ASSERT_TRUE(fakes.services.hosts.Set(role, shops.store.HostPort()));
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    OpenWindow();
    loginsShown = std::make_unique<QSignalSpy>(window->account, &AccountPanel::loginStarted);
    codesMissing = std::make_unique<QSignalSpy>(window->account, &AccountPanel::codeMissing);
    WaitForLoginFetches();
    session = LogIn();
    fakes.messages->Clear();
  }
  void TearDown() override {
    // Every run must have ended before the window goes.
    EXPECT_TRUE(SpinUntil([this] { return !window || !window->busy.IsBusy(); }));
    // A set-up that stopped before the window leaves no login fetch to wait for.
    if (loginsShown) WaitForLoginFetches();
    loginsShown.reset();
    codesMissing.reset();
    WindowTest::TearDown();
    session.reset();
  }

  // Presses a run's start button and waits for the run to end. A stopped run gives its flag back
  // at once, so the end is the message every run shows last, then the caption put back.
  void RunToEnd(QPushButton* button) {
    const size_t shown = fakes.messages->Count();
    button->click();
    ASSERT_TRUE(SpinUntil([&] {
      return fakes.messages->Count() > shown && !window->busy.IsBusy() && button->text() == U("开始领取");
    }));
    // The worker's last step, on the window thread.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  // The window fetches a login page from the store on a worker at creation, after each logout and
  // again while no code came (the code's host is not this store). A test waits for those fetches to
  // end, with a code or without, so that none is still talking to the store when the test, or the
  // process, ends.
  void WaitForLoginFetches() {
    auto started = [this] {
      size_t count = 0;
      for (const auto& r : shops.store.Requests()) count += r.Path() == "/common/loginPage";
      return count;
    };
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(SpinUntil([&] {
      return started() >= 1 && size_t(loginsShown->count() + codesMissing->count()) >= started();
    }));
  }

  std::string Mall() const { return fakes.services.hosts.Host(HostRole::MallHost); }

  // Texts of the shown messages.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& m : fakes.messages->Shown()) texts.push_back(m.text.toStdString());
    return texts;
  }

  static std::vector<std::string> Column(ReportListView* list, int column) {
    std::vector<std::string> cells;
    for (int r = 0; r < list->Model()->RowCount(); ++r) cells.push_back(list->Model()->CellText(r, column).toStdString());
    return cells;
  }

  FakeShopStore shops;
  std::shared_ptr<StoreSession> session;
  std::unique_ptr<QSignalSpy> loginsShown;
  std::unique_ptr<QSignalSpy> codesMissing;
};

}  // namespace ravo::test
