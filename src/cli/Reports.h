#pragma once
// What a terminal pass shows while it runs: its items' progress, its messages, and a watch on the
// session; one report for each pass, which also keeps the counts its summary line is made of.
//
// Thread contract: a report is told of its pass on the thread that runs the pass, the command's.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/BarLine.h"
#include "cli/Commands.h"
#include "gifts/GiftRuns.h"
#include "session/StoreSession.h"
#include "signin/SignInRun.h"
#include "trials/TrialRuns.h"

namespace ravo::cli {

// The progress of a pass: a bar that rewrites its line on a terminal, else one line per item.
class PassReport {
 public:
  using Clock = std::chrono::steady_clock;
  // A person reads a few redraws a second; a fast pass drawing every item would spend a write per
  // item on a bar nobody can follow.
  static constexpr std::chrono::milliseconds kRedrawPeriod{100};

  PassReport(CommandContext& context, int total)
      : context_(context), total_(total), bar_(*context.out, *context.err, context.errSharesTerminal) {}

  void ItemDone(const std::string& shopId, const std::string& result);
  // A pass's messages are its progress too: a quiet pass keeps them to itself.
  void Line(const std::string& text) {
    if (context_.quiet) return;
    EndBar();
    bar_.Print(text);
  }
  void End() { EndBar(); }
  int Done() const { return done_; }

 private:
  void Draw(Clock::time_point now);
  // The bar's line, brought up to date, is left for the lines that follow.
  void EndBar();

  CommandContext& context_;
  int total_;
  int done_ = 0;
  std::string last_;
  bool onBar_ = false;
  bool pending_ = false;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_;
  BarLine bar_;
};

// A session can end while a pass runs (the store ends it, or it times out); then every request
// fails alike. After a few failures in a row the store is asked whether it still knows the session;
// if not, the session is over: the pass stops after the request under way and the command says to
// log in again. Only this account's pass stops; a run over several accounts goes on with the next.
class SessionWatch {
 public:
  explicit SessionWatch(StoreSession& session) : session_(session) {}

  void ItemDone(bool failed);
  // A pass that ended on failures nobody asked about yet: one question at its end.
  void PassEnded() {
    if (unchecked_ && !expired_) Check();
  }
  bool Expired() const { return expired_; }

 private:
  static constexpr int kMaxStreak = 48;

  void Check();

  StoreSession& session_;
  int threshold_ = 3;
  int streak_ = 0;
  bool unchecked_ = false;
  bool expired_ = false;
};

// What every pass's report does alike: messages as lines, no questions (nobody is there to answer
// them, and no shutdown), each item's progress and the session's watch, and the outcome kept for
// the summary.
template <class Sink>
class TerminalReport : public Sink {
 public:
  TerminalReport(CommandContext& context, int total, StoreSession& session)
      : report_(context, total), watch_(session) {}
  void Message(RunMessage message) override { report_.Line(message.text); }
  RunAnswer Ask(RunMessage) override { return RunAnswer::Cancel; }
  RunAnswer OfferShutdown() override { return RunAnswer::Cancel; }
  void Finished(RunOutcome result) override {
    report_.End();
    outcome = std::move(result);
    if (!Stopped()) watch_.PassEnded();
  }
  int Done() const { return report_.Done(); }
  bool Stopped() const { return outcome.end == RunOutcome::End::Stopped; }
  bool SessionExpired() const { return watch_.Expired(); }

  RunOutcome outcome;

 protected:
  void ItemDone(const std::string& id, const std::string& result, bool failed) {
    report_.ItemDone(id, result);
    watch_.ItemDone(failed);
  }

 private:
  PassReport report_;
  SessionWatch watch_;
};

class SignInReport : public TerminalReport<RunSink<SignInRow>> {
 public:
  SignInReport(CommandContext& context, const std::vector<std::string>& shops, StoreSession& session)
      : TerminalReport(context, static_cast<int>(shops.size()), session), shops_(shops) {}
  void RowAdded(SignInRow) override {}
  void RowChanged(int index, SignInRow row) override;

  int yielded = 0;
  int failed = 0;

 private:
  const std::vector<std::string>& shops_;
};

// A shop's line of the gift pass: its texts are made here and nowhere else in the terminal.
std::string GiftLine(const GiftRow& row);

class GiftReport : public TerminalReport<GiftRunSink> {
 public:
  GiftReport(CommandContext& context, int total, StoreSession& session)
      : TerminalReport(context, total, session) {}
  void RowAdded(GiftRow row) override { Count(row); }
  void RowChanged(int, GiftRow row) override {
    // A shop the store's throttling left unfinished is no item done.
    if (row.outcome != GiftOutcome::Working && row.outcome != GiftOutcome::Throttled) Count(row);
  }
  void ShowRowsNow() override {}
  void NextStartId(std::int64_t id) override { nextId = id; }

  int drawn = 0;
  std::int64_t beans = 0;
  int failed = 0;
  std::int64_t nextId = 0;

 private:
  void Count(const GiftRow& row);
};

// The trials: the fetch, the filters and the records of what was applied for, then the applications.
class TrialFetchReport : public RunSink<TrialListing> {
 public:
  explicit TrialFetchReport(CommandContext& context)
      : context_(context), bar_(*context.out, *context.err, context.errSharesTerminal) {}
  void RowAdded(TrialListing row) override;
  void RowChanged(int, TrialListing) override {}
  void Message(RunMessage message) override {
    if (!context_.quiet) bar_.Print(message.text);
  }
  RunAnswer Ask(RunMessage) override { return RunAnswer::Cancel; }
  RunAnswer OfferShutdown() override { return RunAnswer::Cancel; }
  void Finished(RunOutcome result) override {
    bar_.Leave();
    outcome = std::move(result);
  }

  std::vector<TrialOffer> offers;
  RunOutcome outcome;

 private:
  CommandContext& context_;
  BarLine bar_;
};

class TrialApplyReport : public TerminalReport<RunSink<TrialStatusRow>> {
 public:
  TrialApplyReport(CommandContext& context, const std::vector<TrialApplyItem>& items, StoreSession& session)
      : TerminalReport(context, static_cast<int>(items.size()), session), items_(items) {}
  void RowAdded(TrialStatusRow) override {}
  void RowChanged(int index, TrialStatusRow row) override;

  int applied = 0;
  int notLoggedIn = 0;
  int failed = 0;

 private:
  const std::vector<TrialApplyItem>& items_;
};

}  // namespace ravo::cli
