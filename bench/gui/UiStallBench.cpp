// The window against a store that takes 5 seconds over every reply: program start with its QR code
// and poll, a bean refresh, selecting a trial row (its thumbnail), "申请该商品" from the list's menu,
// and logout. The figure is the longest gap between two turns of the window's event loop over the
// whole drive: how long the person would find the window frozen.
#include "Bench.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "http/HttpTransport.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "support/qt/TestApplication.h"
#include "support/qt/FakeServices.h"
#include "support/qt/WindowSession.h"
#include "ui/AccountPanel.h"
#include "ui/ReportList.h"
#include "trials/TrialRuns.h"
#include "ui/TrialTab.h"
#include "ui/Widgets.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kReplyDelay = 5s;

// Runs the window's event loop for `duration`, doing each step at its moment, and returns the longest
// gap between two ticks of a 1 ms timer beyond its period.
double LongestGapMs(std::chrono::milliseconds duration,
                    const std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>>& steps) {
  QEventLoop loop;
  QTimer heartbeat;
  constexpr int kPeriodMs = 1;
  heartbeat.setTimerType(Qt::PreciseTimer);
  heartbeat.setInterval(kPeriodMs);
  double longestMs = 0;
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  size_t next = 0;
  QObject::connect(&heartbeat, &QTimer::timeout, &loop, [&] {
    const auto now = std::chrono::steady_clock::now();
    const double gap = std::chrono::duration<double, std::milli>(now - last).count() - kPeriodMs;
    if (gap > longestMs && std::getenv("RAVO_STALL_TRACE"))
      std::fprintf(stderr, "gap %.1f ms at %.0f ms\n", gap, std::chrono::duration<double, std::milli>(now - start).count());
    longestMs = std::max(longestMs, gap);
    last = now;
    while (next < steps.size() && now - start >= steps[next].first) steps[next++].second();
    if (now - start >= duration) loop.quit();
  });
  heartbeat.start();
  loop.exec();
  return longestMs;
}

}  // namespace

RAVO_BENCH(ui_stall) {
  ravo::test::TestApplication("offscreen");
  const ravo::test::TrustedTestCa trustedCa;
  ravo::test::FakeServer store(ravo::test::FakeServer::Transport::Tls);
  store.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("{}").Delayed(kReplyDelay); });
  ravo::test::FakeServiceSet fakes = ravo::test::MakeFakeServices("config.ini");
  for (size_t i = 0; i < ravo::kHostRoleCount; ++i)
    if (!fakes.services.hosts.Set(static_cast<ravo::HostRole>(i), store.HostPort())) std::abort();

  double longest = 0;
  {
    auto window = std::make_unique<ravo::MainWindow>(fakes.services);
    window->show();
    ravo::MainWindow* w = window.get();
    longest = LongestGapMs(8s, {
        // Start-up: the login page and the QR code are under way; the poll ticks every second.
        {1500ms, [w] { w->account->PollTick(); }},
        {2000ms,
         [w, &fakes] {
           ravo::test::UseSession(*w, fakes.services.hosts);
           emit w->标签_京豆刷新->clicked();
         }},
        // A trial row chosen (its thumbnail is asked for), then applied for from the list's menu.
        {2500ms,
         [w, &store] {
           ravo::TrialListing listing;
           listing.offer.id = "101";
           listing.offer.name = "试用商品";
           listing.offer.skuId = "201";
           listing.offer.shopId = "301";
           listing.offer.imageUrl = "https://" + store.HostPort() + "/thumb.jpg";
           listing.price = ravo::kNoPrice;
           w->trialTab->AddOffers({listing});
           w->高级选择夹_功能->SetCurrentIndex(2);
           w->trialTab->超级列表框_试用->selectRow(0);
         }},
        {3000ms, [w] { w->trialTab->applyItemAction->trigger(); }},
        {6000ms, [w] { w->按钮_退出->click(); }},
    });
    // Closing while requests are still stalled must not hold the window either.
    const auto closing = std::chrono::steady_clock::now();
    window.reset();
    ravo::bench::Report("ui_close_ms",
                        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closing).count());
  }
  ravo::bench::Report("ui_stall_max_ms", longest);
}
