#pragma once
// The window side of a run: the sink that turns a run's events into window changes through the one
// UiChannel, and the ticket a run button hands to the run it starts.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "session/RunControl.h"
#include "ui/Services.h"
#include "ui/UiChannel.h"

namespace ravo {

// Where a run's messages and questions go, and the channel its changes travel on. Everything in it
// outlives the runs: the window closes the channel and joins its runs before it goes.
struct RunOutlet {
  UiChannel* channel = nullptr;
  std::shared_ptr<MessageBoxes> messages;
  QPointer<QWidget> messageParent;
  // Window thread: arms the automatic shutdown and asks about it (ShutdownControl::Prompt). Without
  // it, an offer is answered Cancel.
  std::function<RunAnswer()> offerShutdown;
  // Window thread: true once a later run has started. A stopped run may still be finishing its item
  // then; whatever it says afterwards is not shown, asked or armed over the new run. Without it, the
  // run is never superseded.
  std::function<bool()> superseded;
  bool Superseded() const { return superseded && superseded(); }
};

// A store that no longer knows the login fails every item of a run alike. After a few failed items
// in a row the store is asked, on the run's thread, whether it still knows the login; when it does
// not, the session ends there and then, so that every run on it stops at its next check as at a
// logout, and `ended` is called, once (it must not block: it posts to the window). A store that
// fails for other reasons is asked again only after twice as many.
//
// Thread contract: ItemDone on the run's thread only; InDoubt from any thread.
class LoginWatch {
 public:
  LoginWatch(std::shared_ptr<StoreSession> session, std::function<void()> ended)
      : session_(std::move(session)), ended_(std::move(ended)) {}
  void ItemDone(bool failed);
  // Items failed since the store last answered one or was asked: a run that ends so leaves the
  // login in doubt, and its end asks once.
  bool InDoubt() const { return unchecked_.load() && !loginEnded_.load(); }

 private:
  static constexpr int kFirstStreak = 3;
  static constexpr int kLongestStreak = 48;

  std::shared_ptr<StoreSession> session_;
  std::function<void()> ended_;
  int threshold_ = kFirstStreak;
  int streak_ = 0;
  std::atomic<bool> unchecked_{false};
  std::atomic<bool> loginEnded_{false};
};

// What a started run is given: its stop token, and what to call (on the window thread) once it has
// finished, with its outcome.
struct RunTicket {
  StopToken stop;
  std::function<void(RunOutcome)> finish;
  // For a run that acts for the logged-in account: what its sink tells of each item. Null else.
  std::shared_ptr<LoginWatch> login;
};

// Where the ticket's run reports: the outlet, with the run's own superseded check.
RunOutlet OutletOfRun(RunOutlet outlet, const RunTicket& ticket);

// Shows a run's message without the run waiting for it, unless the run is superseded by then.
void PostRunMessage(const RunOutlet& outlet, RunMessage message);
// Asks on the window thread and waits for the answer; Cancel once the window is closing or the run
// is superseded (then nothing is asked).
RunAnswer AskOnWindow(const RunOutlet& outlet, RunMessage question);
// Runs `ask` on the window thread and waits for its answer; Cancel once the window is closing or
// the run is superseded.
RunAnswer WaitForWindow(const RunOutlet& outlet, std::function<RunAnswer()> ask);
// The offer of the automatic shutdown, through the outlet's offerShutdown.
RunAnswer OfferShutdownOnWindow(const RunOutlet& outlet);

// A sink whose events become window changes. Its rows, added and changed, are the one batch between
// a run and the window: they are handed over at most twenty times a second, and no later than that
// after they came; every other event goes in order behind them. The handlers run on the window
// thread, `shown` after each batch's rows, so that the view catches up and follows once per batch.
//
// `Base` is the run's own sink interface; a run with events of its own derives from the sink and
// hands them on with PostInOrder.
//
// Once the run is superseded (the outlet says so), its rows are dropped too: the next run may have
// rebuilt the list they refer to. A run whose list no run rebuilds keeps its rows.
template <class Row, class Base = RunSink<Row>>
class ChannelSink : public Base {
 public:
  struct Handlers {
    std::function<void(std::vector<Row>)> added;
    std::function<void(int, Row)> changed;
    std::function<void()> shown;
    std::function<void(RunOutcome)> finished;
    bool rowsOutliveTheRun = false;
    // On the run's thread, for the ticket's login watch: whether a row tells of an item that
    // failed (true) or went through (false); nullopt while it is under way.
    std::function<std::optional<bool>(const Row&)> itemFailed;
    std::shared_ptr<LoginWatch> login;
  };

  ChannelSink(RunOutlet outlet, Handlers handlers)
      : outlet_(std::move(outlet)), handlers_(std::make_shared<Handlers>(std::move(handlers))) {
    if (!handlers_->rowsOutliveTheRun && outlet_.superseded) {
      // Checked when a change arrives on the window thread, where later runs start.
      auto superseded = outlet_.superseded;
      auto guard = [superseded](auto handler) {
        return decltype(handler)([superseded, handler](auto... args) {
          if (handler && !superseded()) handler(std::move(args)...);
        });
      };
      handlers_->added = guard(handlers_->added);
      handlers_->changed = guard(handlers_->changed);
      handlers_->shown = guard(handlers_->shown);
    }
  }
  ~ChannelSink() override { SendRows(); }

  void RowAdded(Row row) override {
    Watch(row);
    Hold(Step{-1, std::move(row)});
  }
  void RowChanged(int index, Row row) override {
    Watch(row);
    Hold(Step{index, std::move(row)});
  }
  void Message(RunMessage message) override {
    SendRows();
    PostRunMessage(outlet_, std::move(message));
  }
  RunAnswer Ask(RunMessage question) override {
    SendRows();
    return AskOnWindow(outlet_, std::move(question));
  }
  RunAnswer OfferShutdown() override {
    SendRows();
    return OfferShutdownOnWindow(outlet_);
  }
  void Finished(RunOutcome outcome) override {
    SendRows();
    outlet_.channel->Post([h = handlers_, outcome = std::move(outcome)]() mutable {
      if (h->finished) h->finished(std::move(outcome));
    });
  }
  // Hands the rows gathered so far to the window now (before a pause, say).
  void SendRows() {
    if (!open_) return;
    outlet_.channel->Post([h = handlers_, batch = std::move(open_)] { Deliver(*h, *batch); });
    open_.reset();
    lastSent_ = std::chrono::steady_clock::now();
  }

 protected:
  // Posts a change of the run's own behind the rows before it.
  void PostInOrder(std::function<void()> change) {
    SendRows();
    outlet_.channel->Post(std::move(change));
  }

 private:
  // Twenty batches a second: a list filling up faster than that moves on faster than anyone reads
  // it, and every batch repaints the view's whole page (its rows scroll into view). A store that
  // answers slower than this gets each row shown as it comes.
  static constexpr std::chrono::milliseconds kBatchPeriod{50};

  // A row added (index -1) or a row's change.
  struct Step {
    int index;
    Row row;
  };
  // The rows on their way; taken once, by whichever comes first: the run sending them or the
  // deadline on the window thread.
  struct Batch {
    std::mutex mutex;
    std::vector<Step> steps;
    bool taken = false;
    bool Add(Step& step) {
      std::lock_guard lock(mutex);
      if (taken) return false;
      steps.push_back(std::move(step));
      return true;
    }
  };

  void Watch(const Row& row) {
    if (!handlers_->login || !handlers_->itemFailed) return;
    if (const std::optional<bool> failed = handlers_->itemFailed(row)) handlers_->login->ItemDone(*failed);
  }

  void Hold(Step step) {
    const auto now = std::chrono::steady_clock::now();
    if (!open_ || !open_->Add(step)) {
      open_ = std::make_shared<Batch>();
      open_->Add(step);
      if (now - lastSent_ < kBatchPeriod) {
        // The batch goes when its period is up, also when the run says nothing more until then. The
        // deadline posts through the channel, behind what the run posted before; anything the run
        // posts meanwhile sends the batch first, and the deadline then finds it taken.
        const auto due = lastSent_ + kBatchPeriod;
        outlet_.channel->PostAfter(std::chrono::ceil<std::chrono::milliseconds>(due - now),
                                   [h = handlers_, batch = open_] { Deliver(*h, *batch); });
        lastSent_ = due;
        return;
      }
    }
    if (now - lastSent_ >= kBatchPeriod) SendRows();
  }

  static void Deliver(const Handlers& h, Batch& batch) {
    std::vector<Step> steps;
    {
      std::lock_guard lock(batch.mutex);
      if (batch.taken) return;
      batch.taken = true;
      steps.swap(batch.steps);
    }
    if (steps.empty()) return;
    // Rows added one after the other go to the window together.
    std::vector<Row> added;
    const auto addPending = [&] {
      if (added.empty()) return;
      if (h.added) h.added(std::move(added));
      added.clear();
    };
    for (Step& step : steps) {
      if (step.index < 0) {
        added.push_back(std::move(step.row));
        continue;
      }
      addPending();
      if (h.changed) h.changed(step.index, std::move(step.row));
    }
    addPending();
    if (h.shown) h.shown();
  }

  RunOutlet outlet_;
  std::shared_ptr<Handlers> handlers_;
  std::shared_ptr<Batch> open_;
  std::chrono::steady_clock::time_point lastSent_{};
};

}  // namespace ravo
