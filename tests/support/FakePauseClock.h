#pragma once
// A pause clock that never waits: it records the pauses asked of it, and can act during one (a stop
// pressed while the pass pauses). Safe to call from any thread.
#include <chrono>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "session/Pacing.h"

namespace ravo::test {

class FakePauseClock final : public PauseClock {
 public:
  static constexpr WallTime kNow = WallTime(std::chrono::seconds(1'800'000'000));

  void Pause(std::chrono::milliseconds length, const StopToken&) override {
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      pauses_.push_back(length);
      hook = onPause_;
    }
    if (hook) hook();
  }
  WallTime Now() const override { return kNow; }

  void OnPause(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    onPause_ = std::move(hook);
  }
  std::vector<std::chrono::milliseconds> Pauses() const {
    std::lock_guard lock(mutex_);
    return pauses_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> pauses_;
  std::function<void()> onPause_;
};

}  // namespace ravo::test
