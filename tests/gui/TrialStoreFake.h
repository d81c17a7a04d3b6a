#pragma once
// The trial page of a real window offscreen, pointed at the fake trial store.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "ui/ReportList.h"
#include "ui/TaskControl.h"
#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/FakeTrialStore.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowTest.h"
#include "ui/TrialTab.h"

namespace ravo::test {

// The real window offscreen, its trial page pointed at the fake store.
class TrialTabTest : public WindowTest {
 protected:
  void SetUp() override {
    HostRoles& hosts = fakes.services.hosts;
    // The list, details, prices and pictures come from one server, the session calls go to the other.
    ASSERT_TRUE(hosts.Set(HostRole::TryHost, TryHost()));
    ASSERT_TRUE(hosts.Set(HostRole::PriceHost, store.listing.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::ImageHost, store.listing.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::FollowSoaHost, store.tls.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::FollowHost, store.tls.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::ItemHost, "item.test"));
    tab = OpenWindow().trialTab;
    model = tab->超级列表框_试用->Model();
  }
  // The list and details come from the listing server; a test that applies points this at the other.
  virtual std::string TryHost() const { return store.listing.HostPort(); }

  static void Spin(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    SpinUntil([&] { return std::chrono::steady_clock::now() >= end; }, span + std::chrono::seconds(1));
  }
  bool ButtonIdle(QPushButton* button, const char* caption) {
    return SpinUntil([&] { return !window->busy.IsBusy() && button->text() == QString::fromUtf8(caption); });
  }
  std::vector<QString> Column(int column) const {
    std::vector<QString> cells;
    for (int r = 0; r < model->RowCount(); ++r) cells.push_back(model->CellText(r, column));
    return cells;
  }
  std::vector<QString> Messages() const {
    std::vector<QString> texts;
    for (const ShownMessage& m : fakes.messages->Shown()) texts.push_back(m.text + "|" + m.title);
    return texts;
  }
  // Appends a row as the fetch would fill it. Its picture is on the fake store unless given: a
  // selected row's picture is fetched.
  void AddRow(const QString& name, const QString& count = "5", const QString& end = "0",
              const QString& activity = "1001", const QString& sku = "2001", const QString& shop = "3001",
              const std::string& image = {}) {
    TrialListing listing;
    listing.offer = {activity.toStdString(),
                     name.toStdString(),
                     count.toStdString(),
                     "免费试用",
                     sku.toStdString(),
                     image.empty() ? store.listing.Url("/img/x.jpg") : image,
                     shop.toStdString(),
                     "1550000000000",
                     end.toStdString()};
    listing.price = "无";
    tab->AddOffers({listing});
  }
  // The activity ids of the typed offers beside the list, which must stay in step with its rows.
  std::vector<std::string> OfferIds() const {
    std::vector<std::string> ids;
    EXPECT_EQ(tab->Offers().size(), static_cast<size_t>(model->RowCount()));
    for (size_t r = 0; r < tab->Offers().size(); ++r) {
      ids.push_back(tab->Offers()[r].id);
      EXPECT_EQ(QString::fromStdString(tab->Offers()[r].name), model->CellText(static_cast<int>(r), 1)) << r;
    }
    return ids;
  }

  FakeTrialStore store;
  TrialTab* tab = nullptr;
  ReportListModel* model = nullptr;
};

}  // namespace ravo::test
