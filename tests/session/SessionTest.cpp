// The store session, the stop token, the program's lifetime and the worker pool: what every run
// relies on to stop in time and to leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/HttpTransport.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "support/FakeServer.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Reply;

// The text opens with a cookie whose name merely ends in the wanted one, so a plain substring
// search would return "wrong". An absent name and an empty jar both give an empty string.
TEST(CookieJar, ValueFindsAWholeCookieNameOnly) {
  CookieJar jar("xwlfstk_smdl=wrong; wlfstk_smdl=0123456789abcdef0123456789abcdefXYZ; a=1");
  // The stored value has 35 characters; with 32 as the second argument the trailing XYZ is left
  // off.
  EXPECT_EQ("0123456789abcdef0123456789abcdef", jar.Value("wlfstk_smdl", 32));
  EXPECT_EQ("1", jar.Value("a"));
  EXPECT_EQ("", jar.Value("b"));
  EXPECT_EQ("", CookieJar().Value("a"));
}

TEST(StopToken, StopsForItsOwnerItsSessionOrTheProgramsEnd) {
  struct Case {
    const char* name;
    bool stopFlag, endSession, endLife;
  };
  const Case cases[] = {
      {"running", false, false, false},
      {"button pressed again", true, false, false},
      {"logged out", false, true, false},
      {"closing", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so a stop or an end made in one row cannot leak into the next.
    BusyFlag flag;
    const BusyFlag::Token token = flag.TryAcquire();
    auto session = std::make_shared<StoreSession>(HostRoles{});
    auto life = std::make_shared<Lifetime>();
    const StopToken stop(&flag, token, session, life);
    if (c.stopFlag) flag.RequestStop();
    if (c.endSession) session->End();
    if (c.endLife) life->End();
    EXPECT_EQ(c.stopFlag || c.endSession || c.endLife, stop.Stopped());
    // Closing is narrower than Stopped: a pressed button or a logout stops the run, but only the
    // lifetime's end counts as closing.
    EXPECT_EQ(c.endLife, stop.Closing());
    EXPECT_EQ(life->CancelFlag(), stop.Cancel());
  }
  // A token made from nothing has no lifetime behind it, so its cancel flag is null rather than a
  // flag that stays unset.
  EXPECT_FALSE(StopToken().Stopped());
  EXPECT_EQ(nullptr, StopToken().Cancel());
}

TEST(StopToken, APauseOutlastsAStopButNotTheProgramsEnd) {
  BusyFlag flag;
  const BusyFlag::Token token = flag.TryAcquire();
  auto life = std::make_shared<Lifetime>();
  const StopToken stop(&flag, token, nullptr, life);
  flag.RequestStop();
  auto start = std::chrono::steady_clock::now();
  // The stop is already requested here, so a pause that checked Stopped() would return at once and
  // miss the 150 ms.
  stop.Pause(150ms);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms) << "a stop keeps the item's pace";

  // Ends the lifetime from another thread while this one is inside the one-hour pause, so the
  // pause has to be woken, not just check once on entry.
  std::thread closer([&] {
    std::this_thread::sleep_for(100ms);
    life->End();
  });
  start = std::chrono::steady_clock::now();
  stop.Pause(std::chrono::hours(1));
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Lifetime, ItsEndIsToldOnceToEveryoneWhoAskedBeforeOrAfter) {
  Lifetime life;
  int before = 0, after = 0;
  life.OnEnd([&] { ++before; });
  EXPECT_EQ(0, before);
  life.End();
  life.OnEnd([&] { ++after; });
  // A second end must not run the callbacks again: both counters stay at 1.
  life.End();
  EXPECT_EQ(1, before);
  EXPECT_EQ(1, after);
}

TEST(StoreSession, EndingItCancelsItsRequestInFlight) {
  test::TrustedTestCa trustedCa;
  FakeServer server(FakeServer::Transport::Tls);
  server.Route("/stall", Reply::Stall());
  HostRoles hosts;
  ASSERT_TRUE(hosts.Set(HostRole::MallHost, server.HostPort()));
  StoreSession session(hosts);
  std::thread logout([&] {
    std::this_thread::sleep_for(200ms);
    session.End();
  });
  const auto start = std::chrono::steady_clock::now();
  // Blocks on a route that stalls until the other thread ends the session at about 200 ms. The
  // failure must read Cancelled, and the 1000 ms limit, counted from before the request, leaves
  // roughly 800 ms for the cancel to take effect.
  const WebReply reply = session.Get(HostRole::MallHost, "/stall");
  logout.join();
  EXPECT_EQ(TransportFailure::Cancelled, reply.failure);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

TEST(WorkerPool, JoinsEveryThreadAlsoThoseStartedMeanwhileAndSurvivesAThrowingOne) {
  WorkerPool pool;
  std::atomic<int> done{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.Start([&] {
      std::this_thread::sleep_for(50ms);
      // A worker that starts another before it ends (a login start that fetches a code).
      pool.Start([&] { ++done; });
      ++done;
    }));
  }
  // An exception that leaves a std::thread's function ends the whole process, so the pool has to
  // catch it inside the worker.
  ASSERT_TRUE(pool.Start([] { throw std::runtime_error("store gone"); }));
  // The four workers sleep 50 ms before starting theirs, so the join is normally under way when
  // the new threads appear. Four outer and four inner increments make the 8 expected below.
  pool.JoinAll();
  EXPECT_EQ(8, done.load());
  EXPECT_EQ(0, pool.Running());
}

TEST(PaceMilliseconds, UnitsScaleTheAmount) {
  struct Case {
    std::int64_t amount;
    int unit;
    std::int64_t ms;
  };
  const Case cases[] = {
      {250, kPaceMilliseconds, 250},
      {7, kPaceSeconds, 7000},
      {3, kPaceMinutes, 180000},
      {2, kPaceHours, 7200000},
      {5, 9, 5},  // an unknown unit counts as milliseconds
      {0, kPaceHours, 0},
      {-4, kPaceSeconds, 0},
      {std::int64_t{1} << 40, kPaceHours, kMaxPaceMs},
  };
  // The largest row, 2^40 hours, is about 3.96e18 ms, which still fits in 64 bits, so it shows the
  // cap at kMaxPaceMs rather than an overflow.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.amount << " in unit " << c.unit);
    EXPECT_EQ(PaceMilliseconds(c.amount, c.unit), c.ms);
  }
}

}  // namespace
}  // namespace ravo
