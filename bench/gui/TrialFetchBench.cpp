// The trial fetch against a local store answering at once: 20 list pages of 20 offers with prices
// on. What is compared: the whole fetch in the real window (pressing the button until the end
// message is shown and the view knows every row: the run's parsing, the rows and their hand-over to
// the window thread included) against the same 821 requests alone, sent with the same routine as
// the run's (Fetch, without the session) in the same order. Both sides run on a thread started
// for the round, as a run is, so each opens one connection to the same server and keeps it for all
// its requests; neither pauses between requests; the window thread idles in its event loop on both;
// and the store, the window and both sides share one processor (see OneProcessor), so the window
// thread's share of the work counts in full.
// Apart from that, the window thread is watched for the longest stretch it was kept busy while the
// rows came in.
#include "Bench.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "http/HttpTransport.h"
#include "http/WebRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "support/qt/TestApplication.h"
#include "support/TempDir.h"
#include "support/qt/FakeServices.h"
#include "ui/ReportList.h"
#include "ui/TrialTab.h"

namespace {

constexpr int kPages = 20;
constexpr int kOffersPerPage = 20;
constexpr int kOffers = kPages * kOffersPerPage;

std::string Id(int page, int offer) { return std::to_string(100000 + page * 100 + offer); }

// The query value of a request target.
std::string Query(const std::string& target, const std::string& name) {
  size_t at = target.find(name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  return target.substr(start, target.find('&', start) - start);
}

// Runs the window thread's event loop until `done` holds; it is asked each time the loop has nothing
// left to do, so waiting costs the window thread nothing.
void RunUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QMetaObject::Connection check =
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done()) loop.quit();
      });
  loop.exec();
  QObject::disconnect(check);
}

// Every reply is made before the first request, so the store answers at once. The trial data
// travels over https, as it does from the store.
struct Store {
  Store() {
    for (int page = 1; page <= kPages; ++page) {
      std::string body = "<html><script>var pageConfig = {pagination:{pages:" + std::to_string(kPages) +
                         ",page:" + std::to_string(page) + "}};</script><ul>";
      for (int offer = 0; offer < kOffersPerPage; ++offer) {
        const std::string id = Id(page, offer);
        body += "<li class=\"item\" activity_id=\"" + id + "\"><img src=\"//img.test/" + id + ".jpg\"></li>";
        details[id] = R"({"success":true,"data":{"id":)" + id + R"(,"trialName":"品牌新款无线蓝牙耳机 降噪运动跑步 试用装)" +
                      id + R"(","supplyCount":5,"activityType":1,"trialSkuId":9)" + id +
                      R"(,"largeImage":"//img.test/)" + id + R"(.jpg","shopInfo":{"shopId":1000)" + id.substr(3) +
                      R"(},"startTime":1550000000000,"endTime":1560000000000}})";
        prices["9" + id] = R"([{"id":"J_9)" + id + R"(","p":"199.00","m":"299.00"}])";
      }
      pages[std::to_string(page)] = body + "</ul></html>";
    }
    server.CountRequestsOnly();
    server.SetHandler([this](const ravo::test::RecordedRequest& r) {
      const std::string path = r.Path();
      if (path == "/activity/getActivityList") return ravo::test::Reply::Ok(pages.at(Query(r.target, "page")));
      if (path == "/migrate/getActivityById") return ravo::test::Reply::Ok(details.at(Query(r.target, "id")));
      return ravo::test::Reply::Ok(prices.at(Query(r.target, "skuIds").substr(2)));
    });
  }

  // The fetch's requests in its order, sent one after another on the calling thread.
  void BareRequests() const {
    const std::string base = server.BaseUrl();
    const std::string list = base + "/activity/getActivityList?activityState=0&activityType=1&page=";
    const auto get = [](const std::string& url) {
      const ravo::WebReply reply = ravo::Fetch({.url = url});
      if (!reply.ok()) std::abort();
      ravo::bench::Keep(reply.body.data());
    };
    get(list + "1");
    for (int page = 1; page <= kPages; ++page) {
      get(list + std::to_string(page));
      for (int offer = 0; offer < kOffersPerPage; ++offer) {
        const std::string id = Id(page, offer);
        get(base + "/migrate/getActivityById?id=" + id);
        get(base + "/prices/mgets?skuIds=J_9" + id);
      }
    }
  }

  // BareRequests on a thread of its own while the window thread waits in its event loop.
  void BareRequestsOnAThread() const {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      BareRequests();
      done = true;
      // Wakes the window thread's loop, which then finds the work done.
      QMetaObject::invokeMethod(qApp, [] {}, Qt::QueuedConnection);
    });
    RunUntil([&] { return done.load(); });
    worker.join();
  }

  ravo::test::TrustedTestCa trustedCa;
  std::map<std::string, std::string> pages, details, prices;
  ravo::test::FakeServer server{ravo::test::FakeServer::Transport::Tls};
};

// The trial page of the real window, shown, with prices on and its store at the local server.
struct Page {
  explicit Page(const Store& store) : fakes(ravo::test::MakeFakeServices(dir / "config.ini")) {
    for (ravo::HostRole role : {ravo::HostRole::TryHost, ravo::HostRole::PriceHost})
      if (!fakes.services.hosts.Set(role, store.server.HostPort())) std::abort();
    window = std::make_unique<ravo::MainWindow>(fakes.services);
    tab = window->trialTab;
    tab->选择框_是否显示试用商品价格->setChecked(true);
    window->高级选择夹_功能->SetCurrentIndex(2);
    window->show();
    QApplication::processEvents();
  }

  // One whole fetch, until the end message was shown and the view knows every row.
  void Fetch() {
    ravo::ReportListModel* model = tab->超级列表框_试用->Model();
    const size_t messagesBefore = fakes.messages->Count();
    tab->按钮_开始获取试用商品->click();
    RunUntil([&] {
      return fakes.messages->Count() > messagesBefore && !window->busy.IsBusy() && model->rowCount() == kOffers;
    });
    if (model->RowCount() != kOffers) std::abort();
  }

  // One whole fetch watched by a 1 ms heartbeat. Returns the longest gap between its ticks beyond
  // its period: the longest stretch the window thread was kept from its timers.
  double FetchWatchingStalls() {
    ravo::ReportListModel* model = tab->超级列表框_试用->Model();
    const size_t messagesBefore = fakes.messages->Count();
    QEventLoop loop;
    QTimer heartbeat;
    constexpr int kPeriodMs = 1;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(kPeriodMs);
    double longestMs = 0;
    auto last = std::chrono::steady_clock::now();
    QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
      const auto now = std::chrono::steady_clock::now();
      longestMs = std::max(longestMs, std::chrono::duration<double, std::milli>(now - last).count() - kPeriodMs);
      last = now;
      if (fakes.messages->Count() > messagesBefore && !window->busy.IsBusy() && model->rowCount() == kOffers)
        loop.quit();
    });
    tab->按钮_开始获取试用商品->click();
    last = std::chrono::steady_clock::now();
    heartbeat.start();
    loop.exec();
    if (model->RowCount() != kOffers) std::abort();
    return longestMs;
  }

  ravo::test::TempDir dir;
  ravo::test::FakeServiceSet fakes;
  std::unique_ptr<ravo::MainWindow> window;
  ravo::TrialTab* tab = nullptr;
};

}  // namespace

RAVO_BENCH(trial_fetch) {
  ravo::test::TestApplication("offscreen");
  {
    ravo::bench::OneProcessor pinned;
    Store store;
    Page page(store);
    // One round of each first, so that the parser, the view and the server are warm on both sides.
    page.Fetch();
    store.BareRequestsOnAThread();
    // One fetch takes some 50 ms, short enough for the machine's own ups and downs to move a single
    // pair's ratio by a third; each pair is therefore three fetches and three bare rounds, taken in
    // turns, so that a slow stretch falls on both sides.
    ravo::bench::ReportRatios("trial_fetch_vs_bare_requests",
                              ravo::bench::RatiosOfInterleavedSteps(
                                  11, 3, [&] { page.Fetch(); }, [&] { store.BareRequestsOnAThread(); }));
  }
  // The window thread's stalls, with the run, the server and the window on the processors they get.
  Store store;
  Page page(store);
  std::vector<double> stalls;
  for (int round = 0; round < 11; ++round) stalls.push_back(page.FetchWatchingStalls());
  ravo::bench::Report("trial_fetch_max_ui_stall_ms", ravo::bench::Median(stalls));
}
