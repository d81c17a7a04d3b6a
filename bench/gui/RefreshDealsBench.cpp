// The deals list is never cleared, so a refresh must cost the same on a long list as on a short one,
// and each kept row must stay small. Both figures use the real refresh: a fetch of 50 deals from a
// local TLS server, parsing, and the view learning of the rows. The growth figure sets a refresh on a
// list of 50,000 rows against one on an empty list, in turns; the memory figure is what the heap
// keeps for 50,000 rows (the list's rows and the view's bookkeeping), per row, beside the bytes of the
// row's own texts.
#include "Bench.h"

#include <QApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "http/HttpTransport.h"
#include "session/RunControl.h"
#include "ui/DealsTab.h"
#include "ui/ReportList.h"
#include "ui/TaskControl.h"
#include "ui/UiChannel.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"
#include "support/qt/TestApplication.h"

namespace {

constexpr int kDealsPerRefresh = 50;
constexpr int kLongList = 50000;

std::string Title(int i) { return "京东自营 满199减100 叠加券后到手价59.9元 好价速抢 #" + std::to_string(i); }

std::string Feed() {
  std::string feed = "[";
  for (int i = 0; i < kDealsPerRefresh; ++i) {
    if (i) feed += ",";
    feed += R"({"title":")" + Title(i) + R"(","dateline":")" + std::to_string(1550000000 + i) +
            R"(","source":")" + std::to_string(1 + i % 2) + R"("})";
  }
  return feed + "]";
}

// A local publisher site serving the feed over TLS, and the deals pages pointed at it, with what a
// window gives them: the channel, the workers and the lifetime.
struct FeedSetup {
  FeedSetup() {
    server.Route("/extend/cron/xianbao/soft_xianbao.php", ravo::test::Reply::Ok(Feed()));
    if (!hosts.Set(ravo::HostRole::PublisherSiteHost, server.HostPort())) std::abort();
    channel = std::make_unique<ravo::UiChannel>();
    host.channel = channel.get();
    host.workers = &workers;
    host.life = std::make_shared<ravo::Lifetime>();
  }
  // As the window goes: the channel closes, the feed threads end and are joined.
  ~FeedSetup() {
    channel->Close();
    host.life->End();
    workers.JoinAll();
  }

  ravo::DealsTab* ShownTab() {
    auto* tab = new ravo::DealsTab;
    tab->SetFeedHosts(hosts);
    tab->SetRunHost(host);
    tab->show();
    QApplication::processEvents();
    return tab;
  }

  // The application and the trusted test CA come before everything that needs them.
  QApplication& app = ravo::test::TestApplication("offscreen");
  ravo::test::TrustedTestCa trustedCa;
  ravo::test::FakeServer server{ravo::test::FakeServer::Transport::Tls};
  ravo::HostRoles hosts;
  std::unique_ptr<ravo::UiChannel> channel;
  ravo::WorkerPool workers;
  ravo::RunHost host;
};

// Starts a refresh and waits until its rows are in the list.
void RefreshAndWait(ravo::DealsTab& tab) {
  QEventLoop loop;
  QObject::connect(&tab, &ravo::DealsTab::dealsRefreshed, &loop, &QEventLoop::quit);
  tab.RefreshDeals();
  loop.exec();
}

// One refresh until the view has caught up with it and painted the result; aborts when the rows did
// not arrive. Painting the visible rows costs the same on any list, but a paint left pending by
// earlier work lands in whichever measurement runs the event loop next; so nothing is left pending
// before the clock starts, and each measurement paints exactly once.
double RefreshSeconds(ravo::DealsTab& tab) {
  ravo::ReportListView* view = tab.超级列表框_全网线报;
  int before = view->Model()->RowCount();
  QApplication::processEvents();
  view->viewport()->repaint();
  auto start = std::chrono::steady_clock::now();
  RefreshAndWait(tab);
  QApplication::processEvents();
  view->viewport()->repaint();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (tab.超级列表框_全网线报->model()->rowCount() != before + kDealsPerRefresh) std::abort();
  return seconds;
}

// The bytes the allocator has handed out and not got back, in every arena and in blocks of their own.
// What the process did before (other figures run in it) leaves the heap's pages in some state, which
// would move a count of resident pages; the bytes in use do not depend on it.
long HeapBytesInUse() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

}  // namespace

RAVO_BENCH(deals_refresh_growth) {
  FeedSetup setup;
  ravo::DealsTab* longTab = setup.ShownTab();
  ravo::DealsTab* shortTab = setup.ShownTab();
  // The long list is filled the way the feed fills it, refresh after refresh.
  while (longTab->超级列表框_全网线报->Model()->RowCount() < kLongList) RefreshAndWait(*longTab);
  QApplication::processEvents();
  std::vector<double> onLong, onEmpty;
  for (int round = 0; round < 21; ++round) {
    shortTab->超级列表框_全网线报->Model()->Clear();
    QApplication::processEvents();
    onEmpty.push_back(RefreshSeconds(*shortTab));
    onLong.push_back(RefreshSeconds(*longTab));
  }
  ravo::bench::Report("deals_refresh_empty_ms", ravo::bench::Median(onEmpty) * 1000);
  ravo::bench::Report("deals_refresh_50k_ms", ravo::bench::Median(onLong) * 1000);
  ravo::bench::Report("deals_refresh_growth", ravo::bench::Median(onLong) / ravo::bench::Median(onEmpty));
  delete longTab;
  delete shortTab;
}

RAVO_BENCH(deals_bytes_per_row) {
  FeedSetup setup;
  ravo::DealsTab* tab = setup.ShownTab();
  // One refresh first, so that the transport, the parser and the view have made their one-time
  // allocations before the baseline.
  RefreshSeconds(*tab);
  tab->超级列表框_全网线报->Model()->Clear();
  QApplication::processEvents();
  long empty = HeapBytesInUse();
  while (tab->超级列表框_全网线报->Model()->RowCount() < kLongList) RefreshAndWait(*tab);
  QApplication::processEvents();
  long full = HeapBytesInUse();
  ravo::ReportListModel* model = tab->超级列表框_全网线报->Model();
  if (model->rowCount() != kLongList) std::abort();
  // The floor: the row's own texts (its number, title and time) as the UTF-16 a Qt list holds them.
  // The source name is not one of them: every row shares one of two.
  double textBytes = 0;
  for (int row = 0; row < kLongList; ++row)
    for (int column = 0; column < 3; ++column) textBytes += 2.0 * model->CellText(row, column).size();
  textBytes /= kLongList;
  const double perRow = static_cast<double>(full - empty) / kLongList;
  ravo::bench::Report("deals_bytes_per_row", perRow);
  ravo::bench::Report("deals_row_text_bytes", textBytes);
  ravo::bench::Report("deals_bytes_per_row_above_texts", perRow - textBytes);
  delete tab;
}
