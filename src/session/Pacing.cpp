#include "session/Pacing.h"

#include <algorithm>
#include <thread>

#include "data/Random.h"

namespace ravo {
namespace {

class SystemClock final : public PauseClock {
 public:
  void Pause(std::chrono::milliseconds length, const StopToken& stop) override {
    // The stop button and a logout raise no signal to wait on, so the pause looks at them every
    // tenth of a second; closing wakes it at once.
    constexpr std::chrono::milliseconds kSlice{100};
    const auto end = std::chrono::steady_clock::now() + length;
    while (!stop.Stopped()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      stop.Pause(std::min(left, kSlice));
    }
  }
  WallTime Now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

PauseClock& SystemPauses() {
  static SystemClock clock;
  return clock;
}

std::string ThrottleHaltMessage(const ThrottleHalt& halt) {
  return "京东暂时限制了请求，已暂停：完成 " + std::to_string(halt.done) + "/" + std::to_string(halt.total) + "，稍后再试";
}

Pacing::Pacing(PauseClock* clock) : clock_(clock != nullptr ? *clock : SystemPauses()) {}

std::chrono::milliseconds Pacing::PauseLength(int n) {
  std::chrono::milliseconds length = kFirstPause;
  for (int i = 1; i < n && length < kLongestPause; ++i) length *= 2;
  return std::min(length, kLongestPause);
}

Pacing::Step Pacing::After(ReplyKind kind, const StopToken& stop, Request request) {
  int& run = throttled_[request == Request::Read ? 0 : 1];
  if (kind == ReplyKind::Answered) run = 0;
  if (kind != ReplyKind::Throttled) return Step::Go;
  if (++run >= kThrottledToStop) return Step::Stop;
  const std::chrono::milliseconds length = PauseLength(run);
  const std::int64_t spread = length.count() * kSpreadPercent / 100;
  const std::int64_t drawn =
      length.count() + RandomInRange(static_cast<int>(-spread), static_cast<int>(spread));
  clock_.Pause(std::chrono::milliseconds(drawn), stop);
  return Step::Go;
}

ThrottleHalt Pacing::Halt(int done, int total) const {
  return {done, total, clock_.Now() + PauseLength(ThrottledInARow() + 1)};
}

}  // namespace ravo
