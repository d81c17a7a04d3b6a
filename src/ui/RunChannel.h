#pragma once
// The window side of a run: the sink that turns a run's events into window changes through the one
// UiChannel, and the ticket a run button hands to the run it starts.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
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

// What a started run is given: its stop token, and what to call (on the window thread) once it has
// finished, with its outcome.
struct RunTicket {
  StopToken stop;
  std::function<void(RunOutcome)> finish;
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

// A sink whose events become window changes: rows added are handed over in batches, every other
// event in order behind them. The handlers run on the window thread.
//
// Once the run is superseded (the outlet says so), its rows are dropped too: the next run may have
// rebuilt the list they refer to. A run whose list no run rebuilds keeps its rows.
template <class Row>
class ChannelSink : public RunSink<Row> {
 public:
  struct Handlers {
    std::function<void(std::vector<Row>)> added;
    std::function<void(int, Row)> changed;
    std::function<void(RunOutcome)> finished;
    bool rowsOutliveTheRun = false;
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
    }
  }
  ~ChannelSink() override { SendRows(); }

  void RowAdded(Row row) override {
    pending_.push_back(std::move(row));
    if (std::chrono::steady_clock::now() - lastSent_ >= kBatchPeriod) SendRows();
  }
  void RowChanged(int index, Row row) override {
    SendRows();
    outlet_.channel->Post([h = handlers_, index, row = std::move(row)]() mutable {
      if (h->changed) h->changed(index, std::move(row));
    });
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
    if (pending_.empty()) return;
    outlet_.channel->Post([h = handlers_, rows = std::move(pending_)]() mutable {
      if (h->added) h->added(std::move(rows));
    });
    pending_.clear();
    lastSent_ = std::chrono::steady_clock::now();
  }

 private:
  // Twenty batches a second: a list filling up faster than that moves on faster than anyone reads
  // it, and every batch repaints the view's whole page (its rows scroll into view). A store that
  // answers slower than this gets each row shown as it comes.
  static constexpr std::chrono::milliseconds kBatchPeriod{50};
  RunOutlet outlet_;
  std::shared_ptr<Handlers> handlers_;
  std::vector<Row> pending_;
  std::chrono::steady_clock::time_point lastSent_{};
};

}  // namespace ravo
