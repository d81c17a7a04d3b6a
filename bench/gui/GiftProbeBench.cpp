// The exhaustive gift pass probes shop after shop as fast as the store answers, so what the program
// adds per shop (the token script, reading the reply, the list row, the window-thread hand-overs)
// must stay small next to the request itself. What is compared: the real pass in the real window,
// from the press to its closing message with all 2000 rows in the list, against the same 2000 gift
// queries alone (their URLs and tokens made beforehand), sent with the same call (the logged-in
// session's Fetch, with the pass's Referer line) to the same local TLS store, which answers at once.
// Both sides run on a thread started for the round, as a run is, so each opens one connection and
// keeps it for all its queries; neither pauses between queries; the window thread idles in its event
// loop on both; and the store, the window and both sides share one processor (see OneProcessor).
// The twin floor, gift_probe_vs_requests_and_tokens, sends the same queries but makes each one's URL
// and token as it goes, in one token engine started for the round, as the pass does: the token
// script is the store's own and has to run for every query, so this floor holds it too, and the
// ratio is what the program adds beyond the requests and their tokens.
#include "Bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "data/TimeText.h"
#include "gifts/GiftApi.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "support/qt/FakeServices.h"
#include "support/qt/TestApplication.h"
#include "support/qt/WindowSession.h"
#include "ui/AccountPanel.h"
#include "ui/GiftTab.h"
#include "ui/ReportList.h"

namespace {

constexpr int kProbes = 2000;
constexpr int kRounds = 9;
constexpr char kNoPackage[] = R"({"code":"0","msg":"该店铺未开通礼包"})";

struct ProbeSetup {
  ProbeSetup() {
    store.CountRequestsOnly();
    store.SetHandler([](const ravo::test::RecordedRequest& r) {
      if (r.Path() == "/user/petName/getUserInfoForMiniJd.action")
        return ravo::test::Reply::Ok(R"(jsonpUserinfo({"nickName":"n","realName":"n","imgUrl":""}))");
      return ravo::test::Reply::Ok(kNoPackage);
    });
    fakes = ravo::test::MakeFakeServices(dir / "config.ini");
    // The code comes from the store too (any answer is a code to it): a window without one would
    // keep asking for it again during the rounds.
    for (ravo::HostRole role : {ravo::HostRole::PassportHost, ravo::HostRole::QrLoginHost, ravo::HostRole::ShopGiftHost,
                                ravo::HostRole::MallHost})
      if (!fakes.services.hosts.Set(role, store.HostPort())) std::abort();
    window = std::make_unique<ravo::MainWindow>(fakes.services);
    // The window starts its login once the event loop runs, and that start logs out; the pass is
    // timed logged in, without the code poll ticking on the window thread.
    bool loginStarted = false;
    QObject::connect(window->account, &ravo::AccountPanel::loginStarted, [&loginStarted] { loginStarted = true; });
    QElapsedTimer limit;
    limit.start();
    while (!loginStarted) {
      if (limit.elapsed() > 60000) std::abort();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    window->时钟1->stop();
    session = ravo::test::UseSession(*window, fakes.services.hosts, "pt_key=bench");
  }
  ~ProbeSetup() {
    window.reset();
    session.reset();
  }

  // One exhaustive pass over kProbes ids, from the press to the closing message.
  void Pass() {
    ravo::GiftTab* tab = window->giftTab;
    tab->超级列表框_京豆->Model()->Clear();
    tab->单选框_穷举模式->click();
    tab->编辑框_穷举开始ID->setText(QStringLiteral("100000"));
    tab->编辑框_穷举数量->setText(QString::number(kProbes));
    const size_t shown = fakes.messages->Count();
    tab->按钮_开始领取->click();
    // The window thread sleeps until something arrives, as in the program's own event loop; a
    // spinning loop would take a core from the worker and the store.
    QTimer wake;
    wake.start(50);
    QElapsedTimer limit;
    limit.start();
    while (fakes.messages->Count() == shown || window->busy.IsBusy()) {
      if (limit.elapsed() > 300000) std::abort();
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (tab->超级列表框_京豆->Model()->RowCount() != kProbes) std::abort();
  }

  // The pass's queries, made once: their URLs with a token each, and the Referer line.
  void MakeQueries() {
    ravo::GiftTokenEngine tokens;
    const ravo::HostRoles& hosts = fakes.services.hosts;
    for (int i = 0; i < kProbes; ++i) {
      std::string id = std::to_string(100000 + i);
      urls.push_back(hosts.Url("https", ravo::HostRole::ShopGiftHost,
                               "/shopGift/getShopGiftInfo?token=" + ravo::GiftQueryToken(id + ravo::TimestampText(), &tokens) +
                                   "&_=" + ravo::TimestampText()));
    }
    referer = "Referer: " + hosts.Url("https", ravo::HostRole::MallHost, "/index-100000.html");
  }

  // The same queries through the session alone, on a thread of their own while the window thread
  // waits in its event loop.
  void Bare() {
    OnWorker([this] {
      for (const std::string& url : urls) Send(url);
    });
  }

  // As Bare, but each query's URL and token are made just before it is sent, in an engine started
  // with the round.
  void BareWithTokens() {
    OnWorker([this] {
      ravo::GiftTokenEngine tokens;
      const ravo::HostRoles& hosts = fakes.services.hosts;
      for (int i = 0; i < kProbes; ++i) {
        const std::string id = std::to_string(100000 + i);
        Send(hosts.Url("https", ravo::HostRole::ShopGiftHost,
                       "/shopGift/getShopGiftInfo?token=" + ravo::GiftQueryToken(id + ravo::TimestampText(), &tokens) +
                           "&_=" + ravo::TimestampText()));
      }
    });
  }

  void Send(const std::string& url) {
    if (session->Fetch({.url = url, .headers = referer}).body.empty()) std::abort();
  }

  template <typename Work>
  void OnWorker(Work work) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      work();
      done = true;
      QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    worker.join();
  }

  std::vector<std::string> urls;
  std::string referer;

  // The application and the trusted test CA come before everything that needs them.
  QApplication& app = ravo::test::TestApplication("offscreen");
  ravo::test::TrustedTestCa trustedCa;
  ravo::test::TempDir dir;
  ravo::test::FakeServer store{ravo::test::FakeServer::Transport::Tls};
  ravo::test::FakeServiceSet fakes;
  std::unique_ptr<ravo::MainWindow> window;
  // The logged-in session the window's pass and the bare requests share.
  std::shared_ptr<ravo::StoreSession> session;
};

}  // namespace


RAVO_BENCH(gift_probe) {
  ravo::bench::OneProcessor pinned;
  ProbeSetup setup;
  setup.MakeQueries();
  // One round of each first: the script engine, the window and the server are warm on both sides.
  setup.Pass();
  setup.Bare();
  setup.BareWithTokens();
  std::vector<double> pass, bare, tokens, bareRatios, tokenRatios;
  for (int round = 0; round < kRounds; ++round) {
    // The pass sits between its two floors, which swap places every round.
    const auto timeBare = [&] { bare.push_back(ravo::bench::MedianSeconds(1, [&] { setup.Bare(); })); };
    const auto timeTokens = [&] { tokens.push_back(ravo::bench::MedianSeconds(1, [&] { setup.BareWithTokens(); })); };
    if (round % 2 == 0)
      timeBare();
    else
      timeTokens();
    pass.push_back(ravo::bench::MedianSeconds(1, [&] { setup.Pass(); }));
    if (round % 2 == 0)
      timeTokens();
    else
      timeBare();
    bareRatios.push_back(pass.back() / bare.back());
    tokenRatios.push_back(pass.back() / tokens.back());
  }
  ravo::bench::ReportRatios("gift_probe_vs_requests_and_tokens", ravo::bench::RatiosOf(tokenRatios));
  ravo::bench::ReportRatios("gift_probe_vs_bare_requests", ravo::bench::RatiosOf(bareRatios));
  ravo::bench::Report("gift_probe_per_s", kProbes / ravo::bench::Median(pass));
  ravo::bench::Report("gift_bare_requests_per_s", kProbes / ravo::bench::Median(bare));
  ravo::bench::Report("gift_requests_and_tokens_per_s", kProbes / ravo::bench::Median(tokens));
}
