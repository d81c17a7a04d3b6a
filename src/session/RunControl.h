#pragma once
// The contract between a run and whoever starts it. A run is core code on a worker thread: it takes
// a typed snapshot of what the person set, the store session and a stop token, and reports typed
// events to one sink. It touches no widget and reads no global.
//
// Thread contract: BusyFlag, Lifetime, StopToken and WorkerPool may be used from any thread. A sink
// is called on the run's own thread; it must not block, except in Ask.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ravo {

class StoreSession;

// The one flag that lets a single run be active at a time. It carries the token of the run that
// holds it, so that a stopped run finishing its last item cannot clear the flag of a run that was
// started in the meantime.
class BusyFlag {
 public:
  using Token = std::uint64_t;  // never 0; 0 is "not busy"

  bool IsBusy() const { return owner_.load() != 0; }
  // Takes the flag for a new run when it is free; 0 when another run holds it.
  Token TryAcquire();
  bool StillOwns(Token token) const { return token != 0 && owner_.load() == token; }
  bool StopRequested(Token token) const { return !StillOwns(token); }
  // True once a later run has taken the flag: the run of this token, stopped, must then leave the
  // state it shares with its successor alone.
  bool Superseded(Token token) const { return token != 0 && lastToken_.load() != token; }
  // Clears the flag only when the run still holds it. True when it did.
  bool ReleaseIfOwned(Token token);
  // Clears the flag whoever holds it.
  void RequestStop() { owner_.store(0); }

 private:
  std::atomic<Token> owner_{0};
  std::atomic<Token> lastToken_{0};
};

// The program's life as the runs see it: once it ends (the window closes), every run stops and
// every pause returns at once.
class Lifetime {
 public:
  void End();
  bool Ended() const { return ended_.load(); }
  // For requests that must end at once when the program closes (see TransportRequest::cancel).
  const std::atomic<bool>* CancelFlag() const { return &ended_; }
  // Waits up to `duration`; false when the lifetime ended first.
  bool SleepFor(std::chrono::milliseconds duration) const;
  // Calls `ended` once the lifetime ends (at once when it already has), on the thread that ends it:
  // for a worker that waits on something of its own rather than on the lifetime.
  void OnEnd(std::function<void()> ended);

 private:
  std::atomic<bool> ended_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_;
  std::vector<std::function<void()>> onEnd_;
};

// What a run checks before each item. A run is stopped when its owner asked (the button pressed
// again), when its session ended (logout), or when the program is closing. A default token never
// stops.
class StopToken {
 public:
  StopToken() = default;
  // The flag must outlive the run (its owner joins its runs before it goes).
  StopToken(const BusyFlag* flag, BusyFlag::Token token, std::shared_ptr<const StoreSession> session,
            std::shared_ptr<const Lifetime> life)
      : flag_(flag), token_(token), session_(std::move(session)), life_(std::move(life)) {}
  // For a run that has no busy flag of its own (a one-off request): its session and the lifetime.
  StopToken(std::shared_ptr<const StoreSession> session, std::shared_ptr<const Lifetime> life)
      : session_(std::move(session)), life_(std::move(life)) {}

  bool Stopped() const;
  // True once another run has taken the flag since this one was stopped (see BusyFlag::Superseded).
  // A token without a flag is never superseded.
  bool Superseded() const { return flag_ != nullptr && flag_->Superseded(token_); }
  // True once the program is closing; a run then ends without finishing its item.
  bool Closing() const { return life_ && life_->Ended(); }
  // The flag that cancels a request not made through the session (the publisher's, a picture) when
  // the program closes; null when the token has no lifetime.
  const std::atomic<bool>* Cancel() const { return life_ ? life_->CancelFlag() : nullptr; }
  // A paced wait between items. A stop request does not cut it short (the item's pace is kept);
  // closing does.
  void Pause(std::chrono::milliseconds duration) const;

 private:
  const BusyFlag* flag_ = nullptr;
  BusyFlag::Token token_ = 0;
  std::shared_ptr<const StoreSession> session_;
  std::shared_ptr<const Lifetime> life_;
};

// A value the form keeps current while a run reads it afresh whenever it needs it (before each item),
// so the run never waits for the window to read a box. Any thread.
template <class T>
class LiveValue {
 public:
  LiveValue() = default;
  explicit LiveValue(T value) : value_(std::move(value)) {}
  T Get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void Set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  template <class Change>
  void Update(Change&& change) {
    std::lock_guard lock(mutex_);
    std::forward<Change>(change)(value_);
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// Units of a paced wait as the forms give them.
enum PaceUnit : int { kPaceMilliseconds = 0, kPaceSeconds = 1, kPaceMinutes = 2, kPaceHours = 3 };

// amount × the unit's length in milliseconds; an unknown unit counts as milliseconds, a negative
// amount as 0, and anything beyond kMaxPaceMs as kMaxPaceMs (some thirty years).
inline constexpr std::int64_t kMaxPaceMs = 1'000'000'000'000;
std::int64_t PaceMilliseconds(std::int64_t amount, int unit = kPaceMilliseconds);

// A message of a run, shown as a box; the title is the program's usual one unless given.
inline constexpr char kRunMessageTitle[] = "提示信息";
struct RunMessage {
  std::string text;
  std::string title = kRunMessageTitle;
};

enum class RunAnswer { Ok, Cancel };

// A pass that stopped because the store throttled it: how far it got (`done` of the `total` items
// it set out to do), and from when another try is worth it.
struct ThrottleHalt {
  int done = 0;
  int total = 0;
  std::chrono::system_clock::time_point retryAt{};
};

// How a run ended, as its starter shows it.
struct RunOutcome {
  enum class End { Completed, Stopped, Failed };
  RunOutcome(End how = End::Completed, std::optional<std::string> closing = std::nullopt)
      : end(how), message(std::move(closing)) {}
  End end = End::Completed;
  // The closing message: none for nullopt, which leaves the starter's own closing message; "" shows
  // nothing.
  std::optional<std::string> message;
  // Set when the store's throttling stopped the run (its end is then Stopped): what a notice of the
  // pause tells the person.
  std::optional<ThrottleHalt> throttled;
};

// What every run reports, whatever its rows.
class RunReporter {
 public:
  virtual ~RunReporter() = default;
  // Shown to the person; the run goes on without waiting for it.
  virtual void Message(RunMessage message) = 0;
  // A question with OK and Cancel: the one call that waits for the window. Cancel when the window
  // can no longer answer.
  virtual RunAnswer Ask(RunMessage question) = 0;
  // After a long pass, when the person asked for it: arms the automatic shutdown and asks whether to
  // keep it (OK) or cancel it. Waits for the answer, like Ask.
  virtual RunAnswer OfferShutdown() = 0;
  // The last event of a run.
  virtual void Finished(RunOutcome outcome) = 0;
};

// The events of a run whose items are list rows: a row appended, or a row (by its 0-based index in
// the list the run was given or has added to) replaced.
template <class Row>
class RunSink : public RunReporter {
 public:
  virtual void RowAdded(Row row) = 0;
  virtual void RowChanged(int index, Row row) = 0;
};

// Worker threads that are joined, not left behind: the program's exit never runs its clean-up
// under a thread that is still inside a request.
class WorkerPool {
 public:
  WorkerPool() = default;
  ~WorkerPool() { JoinAll(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs the routine on a new thread; false when no thread could be made. An exception that leaves
  // the routine is logged, never swallowed silently.
  bool Start(std::function<void()> routine);
  // Waits for every thread started so far.
  void JoinAll();
  // Threads still running.
  int Running() const;

 private:
  void ReapFinished();  // with mutex_ held

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  mutable std::mutex mutex_;
  std::vector<Worker> workers_;
};

// One line about a failure; callers never put session text in it. By default it goes to stderr as
// "ravo: " and the text without its control characters (it may quote a store's words).
void LogFailure(const std::string& what);

// Where LogFailure's lines go instead, for a program that shares the terminal with them (the terminal
// program clears its progress bar around each). An empty sink restores the default; the sink it
// replaces is returned.
//
// Thread contract: LogFailure may be called from any thread. Calls to the sink are made one at a
// time, under a lock that SetFailureSink takes too: once it returns, no call to the sink it replaced
// is under way, and that sink may go. A sink must not call LogFailure or SetFailureSink.
using FailureSink = std::function<void(const std::string& what)>;
FailureSink SetFailureSink(FailureSink sink);

}  // namespace ravo
