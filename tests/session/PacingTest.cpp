// A store reply told apart as answered, throttled or failed, and the pacing a throttling store
// gets: pauses that grow within their spread, a count that an answer ends, a stop after five, and
// a pause that a stop cuts short.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "session/Pacing.h"
#include "session/RunControl.h"
#include "session/StoreReply.h"
#include "session/StoreSession.h"
#include "support/FakePauseClock.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;

WebReply Replied(long status, std::string body) {
  WebReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

TEST(ClassifyReply, TellsAThrottlingStoreFromItsAnswers) {
  struct Case {
    const char* name;
    long status;
    const char* body;
    bool expected;  // the text holds the answer the call looks for
    ReplyKind kind;
  };
  const Case cases[] = {
      {"forbidden", 403, R"({"giftList":[]})", false, ReplyKind::Throttled},
      {"too many requests", 429, "", false, ReplyKind::Throttled},
      {"unavailable", 503, "<html>busy</html>", false, ReplyKind::Throttled},
      // An error status throttles even when its page holds the looked-for text.
      {"forbidden with an answer", 403, "该店铺未开通礼包", true, ReplyKind::Throttled},
      {"slider page", 200, "<html><div id=\"slider\">请完成安全验证</div></html>", false, ReplyKind::Throttled},
      {"puzzle page", 200, "<html><p>拖动滑块完成拼图</p></html>", false, ReplyKind::Throttled},
      {"captcha script", 200, "<p>请先验证</p><script src=\"/js/CaptchaBox.js\"></script>", false, ReplyKind::Throttled},
      // A carousel's slider or a login box's captcha script is part of ordinary pages.
      {"ordinary page", 200, "<div class=\"slider\">滑块</div><script src=\"/captcha.js\"></script>", false,
       ReplyKind::Answered},
      {"too frequent", 200, R"({"code":"-1","msg":"请求过于频繁"})", false, ReplyKind::Throttled},
      {"too busy", 200, R"({"success":false,"message":"活动太火爆了"})", false, ReplyKind::Throttled},
      {"too fast", 200, R"({"msg":"操作太快了"})", false, ReplyKind::Throttled},
      {"try later", 200, R"({"msg":"系统繁忙，请稍后再试"})", false, ReplyKind::Throttled},
      // The answer of the call stays an answer, whatever its wording.
      {"answer with the words", 200, R"({"msg":"该店铺未开通礼包，请稍后再试"})", true, ReplyKind::Answered},
      {"refusal with its own text", 200, R"({"success":false,"message":"活动已结束"})", false, ReplyKind::Answered},
      {"page with the words", 200, "<html>活动火爆进行中</html>", false, ReplyKind::Answered},
      {"empty success", 200, "", false, ReplyKind::Answered},
      {"server error", 500, R"({"msg":"error"})", false, ReplyKind::Failed},
      {"not found", 404, "", false, ReplyKind::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kind, ClassifyReply(Replied(c.status, c.body), c.body, c.expected));
  }
  WebReply none;
  none.failure = TransportFailure::TimedOut;
  EXPECT_EQ(ReplyKind::Failed, ClassifyReply(none, "", true));
}

TEST(Pacing, PausesGrowWithinTheirSpreadAndTheFifthThrottleStops) {
  test::FakePauseClock clock;
  Pacing pacing(&clock);
  const StopToken stop;
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(Pacing::Step::Go, pacing.After(ReplyKind::Throttled, stop)) << i;
  EXPECT_EQ(Pacing::Step::Stop, pacing.After(ReplyKind::Throttled, stop));
  EXPECT_TRUE(pacing.Halted());
  // No pause after the last one: the pass ends instead.
  const auto pauses = clock.Pauses();
  ASSERT_EQ(4u, pauses.size());
  const std::chrono::milliseconds lengths[] = {30s, 60s, 120s, 240s};
  for (size_t i = 0; i < pauses.size(); ++i) {
    EXPECT_GE(pauses[i], lengths[i] * 8 / 10) << i;
    EXPECT_LE(pauses[i], lengths[i] * 12 / 10) << i;
  }
  EXPECT_EQ(Pacing::PauseLength(5), 480s);
  EXPECT_EQ(Pacing::PauseLength(6), 600s);
  EXPECT_EQ(Pacing::PauseLength(40), 600s);
  // Worth trying again once the pause a sixth refusal would have brought is over.
  const ThrottleHalt halt = pacing.Halt(7, 20);
  EXPECT_EQ(test::FakePauseClock::kNow + 600s, halt.retryAt);
  EXPECT_EQ("京东暂时限制了请求，已暂停：完成 7/20，稍后再试", ThrottleHaltMessage(halt));
}

TEST(Pacing, SpreadsItsPausesOverTheWholeRange) {
  test::FakePauseClock clock;
  std::chrono::milliseconds low = 1h, high = 0ms;
  for (int i = 0; i < 200; ++i) {
    Pacing pacing(&clock);
    pacing.After(ReplyKind::Throttled, {});
    low = std::min(low, clock.Pauses().back());
    high = std::max(high, clock.Pauses().back());
  }
  // 200 draws over 12 s of spread leave no third of it on either side empty.
  EXPECT_LT(low, 26s);
  EXPECT_GT(high, 34s);
}

TEST(Pacing, OnlyAnAnswerEndsARunOfThrottledReplies) {
  test::FakePauseClock clock;
  Pacing pacing(&clock);
  for (int i = 0; i < 4; ++i) pacing.After(ReplyKind::Throttled, {});
  // A failure or a login the store forgot says nothing of the pace: the run goes on counting.
  pacing.After(ReplyKind::Failed, {});
  pacing.After(ReplyKind::NotLoggedIn, {});
  EXPECT_EQ(4, pacing.ThrottledInARow());
  pacing.After(ReplyKind::Answered, {});
  EXPECT_EQ(0, pacing.ThrottledInARow());
  EXPECT_EQ(Pacing::Step::Go, pacing.After(ReplyKind::Throttled, {}));
  // The pause starts again from the first length.
  EXPECT_LE(clock.Pauses().back(), 36s);

  // Answered reads between them do not end a run of refused changes.
  Pacing draws(&clock);
  for (int i = 1; i < Pacing::kThrottledToStop; ++i) {
    EXPECT_EQ(Pacing::Step::Go, draws.After(ReplyKind::Throttled, {}, Pacing::Request::Change));
    draws.After(ReplyKind::Answered, {}, Pacing::Request::Read);
  }
  EXPECT_GE(clock.Pauses().back(), 240s * 8 / 10);
  EXPECT_EQ(Pacing::Step::Stop, draws.After(ReplyKind::Throttled, {}, Pacing::Request::Change));
}

TEST(Pacing, AStopCutsTheRealPauseShort) {
  BusyFlag flag;
  const BusyFlag::Token token = flag.TryAcquire();
  const StopToken stop(&flag, token, nullptr, nullptr);
  Pacing pacing;  // the real clock: a first pause of some 30 seconds
  std::thread stopper([&flag] {
    std::this_thread::sleep_for(100ms);
    flag.RequestStop();
  });
  const auto start = std::chrono::steady_clock::now();
  pacing.After(ReplyKind::Throttled, stop);
  const auto waited = std::chrono::steady_clock::now() - start;
  stopper.join();
  EXPECT_LT(waited, 2s);

  // Closing wakes it too, without a stop of the flag.
  auto life = std::make_shared<Lifetime>();
  const StopToken closing(nullptr, life);
  std::thread closer([life] {
    std::this_thread::sleep_for(100ms);
    life->End();
  });
  const auto again = std::chrono::steady_clock::now();
  Pacing(nullptr).After(ReplyKind::Throttled, closing);
  closer.join();
  EXPECT_LT(std::chrono::steady_clock::now() - again, 2s);

  // And a logout, which ends the run's session.
  auto session = std::make_shared<StoreSession>(HostRoles());
  const StopToken loggedOut(session, std::make_shared<Lifetime>());
  std::thread logout([session] {
    std::this_thread::sleep_for(100ms);
    session->End();
  });
  const auto third = std::chrono::steady_clock::now();
  Pacing(nullptr).After(ReplyKind::Throttled, loggedOut);
  logout.join();
  EXPECT_LT(std::chrono::steady_clock::now() - third, 2s);
}

}  // namespace
}  // namespace ravo
