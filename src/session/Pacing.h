#pragma once
// How a pass answers a store that throttles: a pause that grows with every throttled reply in a
// row, and a stop once the store has refused five times in a row. One pacing object per pass; the
// clock it waits on is given, so that a test's pauses cost nothing.
//
// Thread contract: a Pacing belongs to the thread of its pass. A PauseClock may serve several
// passes at once; SystemPauses() does.
#include <algorithm>
#include <chrono>
#include <string>

#include "session/RunControl.h"
#include "session/StoreReply.h"

namespace ravo {

class PauseClock {
 public:
  using WallTime = std::chrono::system_clock::time_point;
  virtual ~PauseClock() = default;
  // Waits `length`, and returns early once `stop` says the run is stopped.
  virtual void Pause(std::chrono::milliseconds length, const StopToken& stop) = 0;
  // The time of day, for when trying again is worth it.
  virtual WallTime Now() const = 0;
};

// The real clock: the pause sleeps, waking at once when the program closes and within a tenth of a
// second of a stop or a logout.
PauseClock& SystemPauses();

// "京东暂时限制了请求，已暂停：完成 N/M，稍后再试".
std::string ThrottleHaltMessage(const ThrottleHalt& halt);

class Pacing {
 public:
  static constexpr std::chrono::milliseconds kFirstPause{30'000};
  static constexpr std::chrono::milliseconds kLongestPause{600'000};
  // Each pause is drawn from its length less or more this share of it, so that passes of several
  // accounts do not come back in step.
  static constexpr int kSpreadPercent = 20;
  static constexpr int kThrottledToStop = 5;

  // A null clock is SystemPauses().
  explicit Pacing(PauseClock* clock = nullptr);

  // The two sorts of request a pass makes. A store may throttle one while it answers the other (the
  // draws of gifts while their queries go through): each sort counts its own run of throttled
  // replies, so that answered queries between them do not hide a run of refused draws.
  enum class Request {
    Read,    // asks and changes nothing: a gift query, a sign-in page, a list
    Change,  // a draw, an application, a follow, an unfollow batch
  };

  enum class Step {
    Go,    // go on: ask again or take the next item
    Stop,  // the store has throttled kThrottledToStop times in a row: the pass ends here
  };
  // Takes note of a reply to a request of the sort given. An answer ends that sort's run of
  // throttled replies; a throttled reply pauses (cut short by `stop`), or stops the pass when it is
  // the last one allowed. A failed reply, or one that says nobody is logged in, leaves the count as
  // it is.
  Step After(ReplyKind kind, const StopToken& stop, Request request = Request::Read);

  // The longer of the two runs.
  int ThrottledInARow() const { return std::max(throttled_[0], throttled_[1]); }
  bool Halted() const { return ThrottledInARow() >= kThrottledToStop; }
  // The halt of a pass that stopped with `done` of `total` items: trying again is worth it once the
  // pause the next throttled reply would have brought is over.
  ThrottleHalt Halt(int done, int total) const;

  // The pause after the n-th throttled reply in a row (n from 1), before its spread.
  static std::chrono::milliseconds PauseLength(int n);

 private:
  PauseClock& clock_;
  int throttled_[2] = {0, 0};
};

}  // namespace ravo
