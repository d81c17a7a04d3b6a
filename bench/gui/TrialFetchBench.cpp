// The trial fetch against a local store answering at once: 20 list pages of 20 offers with prices
// on. Its time is set against a plain loop sending the same requests through SessionRequest, and
// the window thread is watched for the longest stretch it was kept busy while the rows came in.
#include "Bench.h"
#include "gui/BenchApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "support/TempDir.h"
#include "support/qt/FakeServices.h"
#include "ui/ReportList.h"
#include "ui/TrialTab.h"

namespace {

constexpr int kPages = 20;
constexpr int kOffersPerPage = 20;
constexpr int kOffers = kPages * kOffersPerPage;

using ravo::bench::App;

std::string Id(int page, int offer) { return std::to_string(100000 + page * 100 + offer); }

// The query value of a request target.
std::string Query(const std::string& target, const std::string& name) {
  size_t at = target.find(name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  return target.substr(start, target.find('&', start) - start);
}

// Every reply is made before the first request, so the store answers at once. The trial data
// travels over https, as it does from the store.
struct Store {
  Store() {
    ravo::SetTrustedCertificates(ravo::test::TestCa::CertificatePem());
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
    server.SetHandler([this](const ravo::test::RecordedRequest& r) {
      const std::string path = r.Path();
      if (path == "/activity/getActivityList") return ravo::test::Reply::Ok(pages.at(Query(r.target, "page")));
      if (path == "/migrate/getActivityById") return ravo::test::Reply::Ok(details.at(Query(r.target, "id")));
      return ravo::test::Reply::Ok(prices.at(Query(r.target, "skuIds").substr(2)));
    });
  }

  // The fetch's requests in its order, sent one after another on this thread.
  void BareRequests() const {
    const std::string base = server.BaseUrl();
    const std::string list = base + "/activity/getActivityList?activityState=0&activityType=1&page=";
    ravo::bench::Keep(ravo::SessionRequest(list + "1").data());
    for (int page = 1; page <= kPages; ++page) {
      ravo::bench::Keep(ravo::SessionRequest(list + std::to_string(page)).data());
      for (int offer = 0; offer < kOffersPerPage; ++offer) {
        const std::string id = Id(page, offer);
        ravo::bench::Keep(ravo::SessionRequest(base + "/migrate/getActivityById?id=" + id).data());
        ravo::bench::Keep(ravo::SessionRequest(base + "/prices/mgets?skuIds=J_9" + id).data());
      }
    }
  }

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

  // One whole fetch, until the end message was shown and the view knows every row. Returns the
  // longest gap between the ticks of a 1 ms heartbeat beyond its period: the longest stretch the
  // window thread was kept from its timers.
  double Fetch() {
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

template <typename F>
double Seconds(F&& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

RAVO_BENCH(trial_fetch) {
  App();
  Store store;
  Page page(store);
  // One round of each first, so that connections, the parser and the view are warm on both sides.
  page.Fetch();
  store.BareRequests();
  // The machine's other load comes in bursts, so each fetch is set against the plain loop run right
  // next to it (in turns first and second), and the median of those ratios is reported.
  std::vector<double> ratios;
  for (int round = 0; round < 21; ++round) {
    double fetch = 0, bare = 0;
    if (round % 2 == 0) {
      fetch = Seconds([&] { page.Fetch(); });
      bare = Seconds([&] { store.BareRequests(); });
    } else {
      bare = Seconds([&] { store.BareRequests(); });
      fetch = Seconds([&] { page.Fetch(); });
    }
    ratios.push_back(fetch / bare);
  }
  ravo::bench::Report("trial_fetch_vs_bare_requests", Median(ratios));
  std::vector<double> stalls;
  for (int round = 0; round < 11; ++round) stalls.push_back(page.Fetch());
  ravo::bench::Report("trial_fetch_max_ui_stall_ms", Median(stalls));
}
