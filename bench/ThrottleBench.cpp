// What answering a throttling store costs a pass, beyond the pause itself.
//
// throttle_pause_overhead: an exhaustive gift pass over 2000 shops (GiftRun, as the window and the
// terminal start it) against a local TLS store that throttles one query, the 1000th, once, set
// against the same pass against a store that never does. The pause comes from a clock that does
// not wait, so what remains is the pass's own work around it: the classification of every reply,
// the pacing's bookkeeping, and the one query asked again. Both sides share the store and one
// connection each, on one processor (see OneProcessor); the two sides of a pair swap places every
// round.
#include "Bench.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gifts/GiftRuns.h"
#include "http/HttpTransport.h"
#include "session/StoreSession.h"
#include "support/FakePauseClock.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace {

constexpr int kShops = 2000;
constexpr int kRounds = 11;
constexpr std::int64_t kFirstShop = 100000;
constexpr char kNoPackage[] = R"({"code":"0","msg":"该店铺未开通礼包"})";
constexpr char kThrottledShopId[] = "101000";

// The events of a pass, kept only as far as a figure checks them.
class CountingSink final : public ravo::GiftRunSink {
 public:
  void RowAdded(ravo::GiftRow) override { ++rows; }
  void RowChanged(int, ravo::GiftRow) override {}
  void Message(ravo::RunMessage) override {}
  ravo::RunAnswer Ask(ravo::RunMessage) override { return ravo::RunAnswer::Cancel; }
  ravo::RunAnswer OfferShutdown() override { return ravo::RunAnswer::Cancel; }
  void Finished(ravo::RunOutcome outcome) override { throttled = outcome.throttled.has_value(); }
  void ShowRowsNow() override {}
  void NextStartId(std::int64_t) override {}
  int rows = 0;
  bool throttled = false;
};

struct ThrottleSetup {
  ThrottleSetup() {
    store.CountRequestsOnly();
    store.SetHandler([this](const ravo::test::RecordedRequest& r) {
      // The query of the chosen shop, once per armed round: its token names the shop id.
      if (armed.load() && r.target.find(tokenOfThrottled) != std::string::npos && armed.exchange(false))
        return ravo::test::Reply::WithStatus(429);
      return ravo::test::Reply::Ok(kNoPackage);
    });
    for (ravo::HostRole role : {ravo::HostRole::ShopGiftHost, ravo::HostRole::MallHost, ravo::HostRole::PublisherApiHost})
      if (!hosts.Set(role, store.HostPort())) std::abort();
    // The token is the shop id's characters as "3n" pairs after "0x", then the timestamp's.
    tokenOfThrottled = "token=0x";
    for (char c : std::string(kThrottledShopId)) tokenOfThrottled.append(1, '3').append(1, c);
  }

  // One pass; `throttle` arms the store's one refusal.
  void Pass(bool throttle) {
    ravo::StoreSession session(hosts);
    session.Cookies().Merge("pt_key=bench");
    ravo::GiftRunSettings settings;
    settings.listMode = false;
    settings.exhaustiveMode = true;
    settings.exhaustiveStartId = kFirstShop;
    settings.exhaustiveCount = kShops;
    ravo::GiftRunInput input;
    input.settings = std::make_shared<ravo::GiftSettingsSnapshot>(settings);
    input.progress = std::make_shared<ravo::GiftProgress>();
    ravo::test::FakePauseClock pauses;
    input.pauses = &pauses;
    armed = throttle;
    const size_t before = store.RequestCount();
    CountingSink sink;
    ravo::GiftRun(session, input, {}, sink);
    const size_t requests = store.RequestCount() - before;
    const size_t expected = kShops + (throttle ? 1 : 0);
    if (sink.rows != kShops || sink.throttled || requests != expected ||
        pauses.Pauses().size() != (throttle ? 1u : 0u) || armed.load()) {
      std::fprintf(stderr, "throttle_pause_overhead: %d rows, %zu requests, %zu pauses\n", sink.rows, requests,
                   pauses.Pauses().size());
      std::abort();
    }
  }

  // Trusted for the setup's life, and no longer once it goes.
  ravo::test::TrustedTestCa trustedCa;
  ravo::test::FakeServer store{ravo::test::FakeServer::Transport::Tls};
  ravo::HostRoles hosts;
  std::string tokenOfThrottled;
  std::atomic<bool> armed{false};
};

}  // namespace

RAVO_BENCH(throttle_pause_overhead) {
  ravo::bench::OneProcessor pinned;
  ThrottleSetup setup;
  // A round of each first: the token engine, the connection and the store are warm on both sides.
  setup.Pass(true);
  setup.Pass(false);
  std::vector<double> ratios;
  for (int round = 0; round < kRounds; ++round) {
    double throttled = 0, plain = 0;
    const auto timeThrottled = [&] { throttled = ravo::bench::MedianSeconds(1, [&] { setup.Pass(true); }); };
    const auto timePlain = [&] { plain = ravo::bench::MedianSeconds(1, [&] { setup.Pass(false); }); };
    if (round % 2 == 0) {
      timeThrottled();
      timePlain();
    } else {
      timePlain();
      timeThrottled();
    }
    ratios.push_back(throttled / plain);
  }
  ravo::bench::ReportRatios("throttle_pause_overhead", ravo::bench::RatiosOf(ratios));
}
