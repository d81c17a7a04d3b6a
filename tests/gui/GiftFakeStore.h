#pragma once
// A fake store and publisher for the gift and sign-in tabs in the real window: the store answers
// the session check, the shop gift query and draw and the shop sign-in pages over TLS, the
// publisher records what it is told. Replies are chosen per shop id.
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

#include "account/AccountPanel.h"
#include "app/AppState.h"
#include "app/MainWindow.h"
#include "app/ReportList.h"
#include "app/TaskControl.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/SpinUntil.h"
#include "support/qt/TestApplication.h"

namespace ravo::test {

inline QString U(const char* text) { return QString::fromUtf8(text); }

// The shop id a gift query's token carries: the token is "0x" and two hexadecimal digits per
// character of the shop id followed by a 13-digit timestamp.
inline std::string ShopIdOfToken(const std::string& token) {
  if (token.size() < 2 + 26) return {};
  std::string text;
  for (size_t i = 2; i + 1 < token.size(); i += 2) text += char(std::stoi(token.substr(i, 2), nullptr, 16));
  return text.substr(0, text.size() - 13);
}

inline std::string QueryField(const std::string& target, const std::string& name) {
  for (const char* lead : {"?", "&"}) {
    size_t at = target.find(lead + name + "=");
    if (at == std::string::npos) continue;
    size_t start = at + name.size() + 2;
    size_t end = target.find('&', start);
    return target.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }
  return {};
}

class FakeShopStore {
 public:
  static constexpr const char* kNoPackage = R"({"code":"0","msg":"该店铺未开通礼包"})";

  FakeShopStore() {
    store.SetHandler([this](const RecordedRequest& r) { return Answer(r); });
  }

  // The gift query reply for a shop (default: no package).
  void SetGift(const std::string& shopId, std::string reply) {
    std::lock_guard lock(mutex_);
    gifts_[shopId] = std::move(reply);
  }
  void SetDrawReply(std::string reply) {
    std::lock_guard lock(mutex_);
    draw_ = std::move(reply);
  }
  // The sign-in page of a shop (default: a page without a result block).
  void SetSignInPage(const std::string& shopId, std::string page) {
    std::lock_guard lock(mutex_);
    pages_[shopId] = std::move(page);
  }
  void SetSessionValid(bool valid) {
    std::lock_guard lock(mutex_);
    sessionValid_ = valid;
  }
  // Runs in the store's thread before each gift query or sign-in page is answered.
  void OnShop(std::function<void(const std::string& shopId)> hook) {
    std::lock_guard lock(mutex_);
    onShop_ = std::move(hook);
  }

  // Shop ids in the order their gift queries (or sign-in pages) arrived.
  std::vector<std::string> QueriedShops() const {
    std::vector<std::string> ids;
    for (const auto& r : store.Requests()) {
      if (r.Path() == "/shopGift/getShopGiftInfo") ids.push_back(ShopIdOfToken(QueryField(r.target, "token")));
      if (r.Path().rfind("/shopSign-", 0) == 0) ids.push_back(r.Path().substr(10, r.Path().size() - 15));
    }
    return ids;
  }
  std::vector<std::string> DrawnShops() const {
    std::vector<std::string> ids;
    for (const auto& r : store.Requests())
      if (r.Path() == "/shopGift/drawShopGiftInfo") ids.push_back(QueryField(r.target, "vId"));
    return ids;
  }
  // Bodies of the publisher's add calls.
  std::vector<std::string> Reports() const {
    std::vector<std::string> bodies;
    for (const auto& r : publisher.Requests())
      if (r.body.find("function=add") != std::string::npos) bodies.push_back(r.body);
    return bodies;
  }

  FakeServer store{FakeServer::Transport::Tls};
  FakeServer publisher;

 private:
  Reply Answer(const RecordedRequest& r) {
    const std::string path = r.Path();
    std::function<void(const std::string&)> hook;
    std::string shopId;
    {
      std::lock_guard lock(mutex_);
      hook = onShop_;
    }
    if (path == "/user/petName/getUserInfoForMiniJd.action") {
      std::lock_guard lock(mutex_);
      return Reply::Ok(sessionValid_ ? R"(jsonpUserinfo({"nickName":"jd_nick","realName":"nick","imgUrl":""}))"
                                     : R"(jsonpUserinfo({"nickName":""}))");
    }
    if (path == "/shopGift/getShopGiftInfo") {
      shopId = ShopIdOfToken(QueryField(r.target, "token"));
      if (hook) hook(shopId);
      std::lock_guard lock(mutex_);
      auto it = gifts_.find(shopId);
      return Reply::Ok(it == gifts_.end() ? kNoPackage : it->second);
    }
    if (path == "/shopGift/drawShopGiftInfo") {
      std::lock_guard lock(mutex_);
      return Reply::Ok(draw_);
    }
    if (path.rfind("/shopSign-", 0) == 0) {
      shopId = path.substr(10, path.size() - 15);
      if (hook) hook(shopId);
      std::lock_guard lock(mutex_);
      auto it = pages_.find(shopId);
      return Reply::Ok(it == pages_.end() ? "<html><body>closed</body></html>" : it->second);
    }
    return Reply::WithStatus(404);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::string> gifts_;
  std::map<std::string, std::string> pages_;
  std::string draw_ = R"({"msg":"领取成功"})";
  bool sessionValid_ = true;
  std::function<void(const std::string&)> onShop_;
};

// The real window with every store role on the fake store, logged in.
class StoreWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    SetTrustedCertificates(TestCa::CertificatePem());
    fakes = MakeFakeServices(dir / "config.ini");
    for (HostRole role : {HostRole::PassportHost, HostRole::ShopGiftHost, HostRole::MallHost})
      ASSERT_TRUE(fakes.services.hosts.Set(role, shops.store.HostPort()));
    ASSERT_TRUE(fakes.services.hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    window = std::make_unique<MainWindow>(fakes.services);
    loginsShown = std::make_unique<QSignalSpy>(window->account, &AccountPanel::loginStarted);
    WaitForLoginFetches();
    LoggedIn = 1;
    fakes.messages->Clear();
    std::lock_guard lock(CookieLock);
    SessionCookies = "pt_key=k1";
  }
  void TearDown() override {
    // Every run must have ended before the window goes.
    EXPECT_TRUE(SpinUntil([] { return !BusyFlag::Process().IsBusy(); }));
    WaitForLoginFetches();
    loginsShown.reset();
    window.reset();
    LoggedIn = 0;
    {
      std::lock_guard lock(CookieLock);
      SessionCookies.clear();
    }
    SetTrustedCertificates("");
  }

  // Presses a run's start button and waits for the run to end. A stopped run gives its flag back
  // at once, so the end is the message every run shows last, then the caption put back.
  void RunToEnd(QPushButton* button) {
    const size_t shown = fakes.messages->Count();
    button->click();
    ASSERT_TRUE(SpinUntil([&] {
      return fakes.messages->Count() > shown && !BusyFlag::Process().IsBusy() && button->text() == U("开始领取");
    }));
    // The worker's last step, on the window thread.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  // The window fetches a login page from the store on a worker at creation and after each logout.
  // A test waits for those fetches to end, so that none is still talking to the store when the
  // test, or the process, ends.
  void WaitForLoginFetches() {
    auto started = [this] {
      size_t count = 0;
      for (const auto& r : shops.store.Requests()) count += r.Path() == "/common/loginPage";
      return count;
    };
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(SpinUntil([&] { return started() >= 1 && size_t(loginsShown->count()) >= started(); }));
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

  TempDir dir;
  FakeShopStore shops;
  FakeServiceSet fakes;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<QSignalSpy> loginsShown;
};

}  // namespace ravo::test
