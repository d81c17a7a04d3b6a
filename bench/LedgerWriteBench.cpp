// What the ledger costs a gift pass.
//
// ledger_write_overhead: an exhaustive gift pass over 2000 shop ids (GiftRun, as the window and the
// terminal start it) with the account's records open, so that every gift it collects and the pass
// itself go into the ledger, against the same pass without records. Every tenth shop has a package
// with beans, and its draw succeeds: 200 gifts a pass. The records keep WAL with a sync on every
// commit; the probe's gifts are committed by a writer of their own while the pass goes on, those of
// a few moments together, so the pass waits for the disk only at its end. Both sides talk to one local TLS store that answers at
// once (its publisher too), on one processor (see OneProcessor); which side goes first turns with
// the pair.
//
// For information: ledger_write_overhead_every_shop_drawn, the same with a gift at every one of
// 1000 shops; and ledger_write_list_pass_vs_no_records, a list pass over 1000 shops with every
// tenth drawn, whose records also note each shop the store settled (one commit each, as before the
// ledger; a collected shop's gift shares its commit), against the same pass without records.
#include "Bench.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gifts/GiftRuns.h"
#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/FakeShopStore.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kRounds = 9;
constexpr char kNoPackage[] = R"({"code":"0","msg":"该店铺未开通礼包"})";
constexpr char kPackage[] =
    R"({"giftList":[{"prizeType":"4","discount":"5","quota":"0","activityId":"a"}],"jshop_token":"t"})";

// A sink that keeps nothing but whether the pass ran through.
class CountingSink : public ravo::GiftRunSink {
 public:
  void RowAdded(ravo::GiftRow row) override { drawn += row.outcome == ravo::GiftOutcome::Drawn; }
  void RowChanged(int, ravo::GiftRow row) override { drawn += row.outcome == ravo::GiftOutcome::Drawn; }
  void Message(ravo::RunMessage) override {}
  ravo::RunAnswer Ask(ravo::RunMessage) override { return ravo::RunAnswer::Cancel; }
  ravo::RunAnswer OfferShutdown() override { return ravo::RunAnswer::Cancel; }
  void Finished(ravo::RunOutcome outcome) override { completed = outcome.end == ravo::RunOutcome::End::Completed; }
  void ShowRowsNow() override {}
  void NextStartId(std::int64_t) override {}

  int drawn = 0;
  bool completed = false;
};

struct LedgerSetup {
  // Shops whose id is a multiple of `every` have a package with beans.
  explicit LedgerSetup(int every) {
    store.CountRequestsOnly();
    store.SetHandler([every](const ravo::test::RecordedRequest& r) {
      if (r.Path() == "/shopGift/drawShopGiftInfo") return ravo::test::Reply::Ok(R"({"msg":"领取成功"})");
      const std::string id = ravo::test::ShopIdOfToken(ravo::test::QueryField(r.target, "token"));
      const bool gift = !id.empty() && std::stoll(id) % every == 0;
      return ravo::test::Reply::Ok(gift ? kPackage : kNoPackage);
    });
    publisher.CountRequestsOnly();
    publisher.SetHandler([](const ravo::test::RecordedRequest&) { return ravo::test::Reply::Ok("{}"); });
    for (ravo::HostRole role : {ravo::HostRole::ShopGiftHost, ravo::HostRole::MallHost})
      if (!hosts.Set(role, store.HostPort())) std::abort();
    if (!hosts.Set(ravo::HostRole::PublisherApiHost, publisher.HostPort())) std::abort();
    if (records.Open(dir / ravo::kRecordsFileName, "bench_account").status == ravo::RecordStores::OpenStatus::Failed)
      std::abort();
  }

  // One pass over `shops` shop ids from 1000, a list or an exhaustive one, with or without the records.
  void Pass(bool list, int shops, bool withRecords) {
    ravo::GiftRunSettings settings;
    settings.listMode = list;
    settings.exhaustiveMode = !list;
    settings.exhaustiveStartId = 1000;
    settings.exhaustiveCount = shops;
    settings.listRows = list ? shops : 0;
    ravo::GiftRunInput input;
    if (list)
      for (int i = 0; i < shops; ++i) input.shopIds.push_back(std::to_string(1000 + i));
    input.settings = std::make_shared<ravo::GiftSettingsSnapshot>(settings);
    input.progress = std::make_shared<ravo::GiftProgress>();
    input.records = withRecords ? &records : nullptr;
    ravo::StoreSession session(hosts);
    session.Cookies().Merge("pt_key=bench");
    session.SetLoggedIn();
    CountingSink sink;
    ravo::GiftRun(session, input, ravo::StopToken(), sink);
    if (!sink.completed || sink.drawn == 0) {
      std::fprintf(stderr, "ledger_write: a pass did not complete (%d drawn)\n", sink.drawn);
      std::abort();
    }
  }

  ravo::test::TrustedTestCa trustedCa;
  ravo::test::TempDir dir;
  ravo::test::FakeServer store{ravo::test::FakeServer::Transport::Tls};
  ravo::test::FakeServer publisher;
  ravo::HostRoles hosts;
  ravo::RecordStores records;
};

ravo::bench::PairRatios Overhead(LedgerSetup& setup, bool list, int shops) {
  // A list pass skips a shop its records hold: each timed pass starts from none, cleared untimed.
  const auto clear = [&] {
    if (list) setup.records.ClearShops();
  };
  // Once each first: the token script, the records file and the store are warm on both sides.
  clear();
  setup.Pass(list, shops, true);
  setup.Pass(list, shops, false);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double with = 0, without = 0;
    const auto timeWith = [&] {
      clear();
      with = ravo::bench::MedianSeconds(1, [&] { setup.Pass(list, shops, true); });
    };
    const auto timeWithout = [&] { without = ravo::bench::MedianSeconds(1, [&] { setup.Pass(list, shops, false); }); };
    if (round % 2 == 0) {
      timeWith();
      timeWithout();
    } else {
      timeWithout();
      timeWith();
    }
    ratios.push_back(with / without);
  }
  return ravo::bench::RatiosOf(ratios);
}

}  // namespace

RAVO_BENCH(ledger_write) {
  ravo::bench::OneProcessor pinned;
  {
    LedgerSetup tenth(10);
    ravo::bench::ReportRatios("ledger_write_overhead", Overhead(tenth, false, 2000));
    ravo::bench::ReportRatios("ledger_write_list_pass_vs_no_records", Overhead(tenth, true, 1000));
  }
  LedgerSetup every(1);
  ravo::bench::ReportRatios("ledger_write_overhead_every_shop_drawn", Overhead(every, false, 1000));
}
