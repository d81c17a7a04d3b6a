#include "trials/TrialRuns.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "data/Random.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "records/RecordStores.h"
#include "session/PassLedger.h"

namespace ravo {

void TrialFetchRun(const HostRoles& hosts, const TrialFetchInput& input, const StopToken& stop,
                   RunSink<TrialListing>& sink) {
  const std::atomic<bool>* cancel = stop.Cancel();
  std::string url = TrialListUrl(hosts, input.activityType, input.categoryIds, 1);
  const std::int64_t pages = TextToInt(TrialPageCount(FetchTrialListPage(url, cancel)));
  // The first page is fetched again for its offers: the count comes from the same address.
  for (std::int64_t page = 1; page <= pages; ++page) {
    if (stop.Stopped()) {
      sink.Finished({RunOutcome::End::Stopped, std::nullopt});
      return;
    }
    url = WithPage(url, static_cast<int>(page));
    for (const std::string& id : TrialActivityIds(FetchTrialListPage(url, cancel))) {
      if (stop.Stopped()) {
        sink.Finished({RunOutcome::End::Stopped, std::nullopt});
        return;
      }
      std::optional<TrialOffer> offer = FetchTrialDetail(hosts, id, cancel);
      if (!offer) continue;
      // The price settings as they stand now: the person may change them while the list fills.
      const TrialPriceSettings prices = input.prices ? input.prices->Get() : TrialPriceSettings{};
      std::string price = kNoPrice;
      if (prices.pricesOn) {
        if (std::optional<std::int64_t> found = TrialPrice(hosts, offer->skuId, cancel)) {
          if (!PriceInRange(*found, prices.low, prices.high)) continue;
          price = std::to_string(*found);
        }
      }
      sink.RowAdded({std::move(*offer), std::move(price)});
    }
  }
  sink.Finished({RunOutcome::End::Completed, std::nullopt});
}

std::string TrialStatusText(const TrialStatusRow& row) {
  switch (row.outcome) {
    case TrialApplyOutcome::Waiting:
      return "等待" + std::to_string(row.waitSeconds) + "秒";
    case TrialApplyOutcome::Skipped:
      return "跳过申请";
    case TrialApplyOutcome::Succeeded:
      return kApplySucceeded;
    case TrialApplyOutcome::Repeated:
      return kApplyRepeated;
    case TrialApplyOutcome::NotLoggedIn:
      return kApplyNotLoggedIn;
    case TrialApplyOutcome::TooFast:
      return kApplyTooFast;
    case TrialApplyOutcome::Failed:
      return kApplyFailed;
  }
  return kApplyFailed;
}

namespace {

// The ledger keeps every application the store answered, with its answer; one that got no answer
// (or a throttled one, never sent on) tells nothing of the trial.
void RecordAnswer(RecordStores* records, std::int64_t trialId, const TrialApplication& application) {
  if (records == nullptr || application.kind != ReplyKind::Answered || trialId <= 0) return;
  records->RecordApplication({.trialId = trialId,
                              .at = DateTimeText(CurrentMoment(), 1, 0),
                              .accepted = application.outcome == TrialApplyOutcome::Succeeded,
                              .answer = TrialStatusText({application.outcome, 0})});
}

// The run as the ledger counts its rows.
void CountApplication(PassEntry& pass, TrialApplyOutcome outcome) {
  switch (outcome) {
    case TrialApplyOutcome::Succeeded: ++pass.gained; break;
    case TrialApplyOutcome::Skipped:
    case TrialApplyOutcome::Repeated: ++pass.skipped; break;
    case TrialApplyOutcome::NotLoggedIn:
    case TrialApplyOutcome::TooFast:
    case TrialApplyOutcome::Failed: ++pass.failed; break;
    case TrialApplyOutcome::Waiting: break;
  }
}

}  // namespace

TrialApplication ApplyForOffer(StoreSession& session, const TrialOffer& offer, RecordStores* records) {
  const TrialApplication application = ApplyTrial(session, offer.id, offer.shopId);
  // The application followed the shop first, whatever came of either: one that did not take costs
  // an unfollow of the program's own follows nothing.
  if (records != nullptr) records->RecordFollow({TextToInt(offer.shopId), DateTimeText(CurrentMoment(), 1, 0),
                                                 FollowReason::TrialApplication});
  RecordAnswer(records, TextToInt(offer.id), application);
  const TrialApplyOutcome status = application.outcome;
  if (records != nullptr && application.kind == ReplyKind::Answered &&
      (status == TrialApplyOutcome::Succeeded || status == TrialApplyOutcome::Repeated)) {
    const std::int64_t id = TextToInt(offer.id);
    // An id that is not a positive number names no trial the store could hold.
    if (id > 0 && records->TrialStoreOpen()) records->AddTrial(id);
  }
  return application;
}

void TrialApplyRun(StoreSession& session, const TrialApplyInput& input, const StopToken& stop,
                   RunSink<TrialStatusRow>& sink) {
  if (input.items.empty()) {
    sink.Finished({RunOutcome::End::Completed, std::string(kTrialNothingFetched)});
    return;
  }
  const auto settingsNow = [&input] { return input.settings ? input.settings->Get() : TrialApplySettings{}; };

  RunOutcome::End end = RunOutcome::End::Completed;
  int applied = 0;
  const int rows = static_cast<int>(input.items.size());
  const int wanted = static_cast<int>(
      std::count_if(input.items.begin(), input.items.end(), [](const TrialApplyItem& item) { return item.checked; }));
  Pacing pacing(input.pauses);
  PassLedger ledger(input.records, LedgerPassKind::Trials);
  std::optional<ThrottleHalt> halted;
  for (int row = 0; row < rows; ++row) {
    if (stop.Stopped()) {
      end = RunOutcome::End::Stopped;
      break;
    }
    const TrialApplyItem& item = input.items[static_cast<size_t>(row)];
    if (!item.checked) {
      CountApplication(ledger.Entry(), TrialApplyOutcome::Skipped);
      sink.RowChanged(row, {TrialApplyOutcome::Skipped, 0});
      continue;
    }
    const TrialApplySettings settings = settingsNow();
    const std::int64_t interval = settings.randomInterval
                                      ? RandomInRange(kMinTrialIntervalSeconds, kMaxRandomTrialIntervalSeconds)
                                      : settings.intervalSeconds;
    // Every row but the list's first waits, whether or not the rows before it were skipped.
    if (row > 0) {
      sink.RowChanged(row, {TrialApplyOutcome::Waiting, interval});
      stop.Pause(std::chrono::milliseconds(PaceMilliseconds(interval, kPaceSeconds)));
      // A stop request lets the row under way finish; closing and a logout do not, as its
      // application would no longer reach the store.
      if (stop.Closing()) {
        sink.Finished(ledger.End({RunOutcome::End::Stopped, std::nullopt}, session));
        return;
      }
      if (session.Ended()) {
        end = RunOutcome::End::Stopped;
        break;
      }
    }
    const TrialApplication application = ApplyForOffer(session, item.offer, input.records);
    std::optional<ReplyKind> follow;
    if (application.outcome == TrialApplyOutcome::Succeeded && settings.followProduct)
      follow = FollowProduct(session, item.offer.skuId);
    CountApplication(ledger.Entry(), application.outcome);
    sink.RowChanged(row, {application.outcome, 0});
    ++applied;
    // The pause for a throttling store comes after the row is shown; neither request goes again.
    bool halt = pacing.After(application.kind, stop, Pacing::Request::Change) == Pacing::Step::Stop;
    if (!halt && follow) halt = pacing.After(*follow, stop, Pacing::Request::Change) == Pacing::Step::Stop;
    if (halt) {
      halted = pacing.Halt(applied, wanted);
      end = RunOutcome::End::Stopped;
      break;
    }
  }

  // Also after a stop: the rows applied for so far are reason enough to offer the shutdown.
  if (!stop.Closing() && settingsNow().shutdownWanted) {
    if (applied < 1)
      sink.Message({kTrialShutdownWithNothingApplied});
    else
      sink.OfferShutdown();
  }
  RunOutcome outcome(end);
  if (halted) {
    outcome.message = ThrottleHaltMessage(*halted);
    outcome.throttled = halted;
  }
  sink.Finished(ledger.End(std::move(outcome), session));
}

}  // namespace ravo
