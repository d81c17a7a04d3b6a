#include "session/RunControl.h"

#include <cstdio>
#include <exception>
#include <system_error>

#include "text/PrintableText.h"
#include "session/StoreSession.h"

namespace ravo {

BusyFlag::Token BusyFlag::TryAcquire() {
  const Token token = lastToken_.fetch_add(1) + 1;
  Token expected = 0;
  return owner_.compare_exchange_strong(expected, token) ? token : 0;
}

bool BusyFlag::ReleaseIfOwned(Token token) {
  if (token == 0) return false;
  Token expected = token;
  return owner_.compare_exchange_strong(expected, 0);
}

void Lifetime::End() {
  std::vector<std::function<void()>> onEnd;
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex: SleepFor could otherwise test the flag just before, miss the wake-up
    // and sleep out its full duration.
    ended_ = true;
    onEnd.swap(onEnd_);
  }
  wake_.notify_all();
  // Called with the mutex released, so a callback may itself use OnEnd or SleepFor without
  // deadlock.
  for (const auto& ended : onEnd) ended();
}

void Lifetime::OnEnd(std::function<void()> ended) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      onEnd_.push_back(std::move(ended));
      return;
    }
  }
  ended();
}

bool Lifetime::SleepFor(std::chrono::milliseconds duration) const {
  std::unique_lock lock(mutex_);
  return !wake_.wait_for(lock, duration, [this] { return ended_.load(); });
}

bool StopToken::Stopped() const {
  if (flag_ && flag_->StopRequested(token_)) return true;
  if (session_ && session_->Ended()) return true;
  return Closing();
}

void StopToken::Pause(std::chrono::milliseconds duration) const {
  if (duration.count() <= 0) return;
  if (life_) {
    life_->SleepFor(duration);
  } else {
    std::this_thread::sleep_for(duration);
  }
}

std::int64_t PaceMilliseconds(std::int64_t amount, int unit) {
  std::int64_t multiplier = 1;
  switch (unit) {
    case kPaceSeconds:
      multiplier = 1000;
      break;
    case kPaceMinutes:
      multiplier = 60000;
      break;
    case kPaceHours:
      multiplier = 3600000;
      break;
    default:
      break;
  }
  if (amount <= 0) return 0;
  // Dividing the limit avoids an overflowing product: 20,000,000 minutes exceeds 1,000,000,000,000
  // / 60,000 = 16,666,666 and gives the limit.
  if (amount > kMaxPaceMs / multiplier) return kMaxPaceMs;
  return amount * multiplier;
}

bool WorkerPool::Start(std::function<void()> routine) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  ReapFinished();
  try {
    std::thread thread([routine = std::move(routine), done] {
      try {
        routine();
      } catch (const std::exception& e) {
        LogFailure(std::string("a run ended with an error: ") + e.what());
      } catch (...) {
        LogFailure("a run ended with an unknown error");
      }
      done->store(true);
    });
    workers_.push_back({std::move(thread), std::move(done)});
    return true;
  } catch (const std::system_error& e) {
    LogFailure(std::string("no thread for a run: ") + e.what());
    return false;
  }
}

void WorkerPool::ReapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    // The flag is the last thing the thread's function sets, so this join, made with the mutex
    // held, waits only for the thread to exit.
    if (it->done->load()) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

void WorkerPool::JoinAll() {
  // A worker may start another while we wait (a login start that fetches a code), so the pool is
  // emptied until nothing is left.
  for (;;) {
    std::vector<Worker> workers;
    {
      std::lock_guard lock(mutex_);
      // Taken out under the lock but joined without it: a worker calling Start needs this mutex
      // and could otherwise never finish.
      workers.swap(workers_);
    }
    if (workers.empty()) return;
    for (Worker& worker : workers) worker.thread.join();
  }
}

int WorkerPool::Running() const {
  std::lock_guard lock(mutex_);
  int running = 0;
  for (const Worker& worker : workers_) running += worker.done->load() ? 0 : 1;
  return running;
}

namespace {

struct FailureLines {
  std::mutex mutex;
  FailureSink sink;
};

// Never destroyed: a worker may still log while the program's statics go.
FailureLines& Lines() {
  static auto* lines = new FailureLines;
  return *lines;
}

}  // namespace

void LogFailure(const std::string& what) {
  FailureLines& lines = Lines();
  std::lock_guard lock(lines.mutex);
  if (lines.sink) {
    lines.sink(what);
    return;
  }
  std::fprintf(stderr, "ravo: %s\n", PrintableText(what).c_str());
}

FailureSink SetFailureSink(FailureSink sink) {
  FailureLines& lines = Lines();
  std::lock_guard lock(lines.mutex);
  std::swap(lines.sink, sink);
  return sink;
}

}  // namespace ravo
