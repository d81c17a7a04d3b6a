#include "signin/SignInRun.h"

#include <optional>
#include <utility>

#include "data/TimeText.h"
#include "publisher/PublisherService.h"
#include "records/RecordStores.h"
#include "session/PassLedger.h"
#include "signin/SignInApi.h"

namespace ravo {
namespace {

// A real yield is also reported to the publisher.
SignInRow RowOf(StoreSession& session, const std::string& shopId, SignInOutcome outcome, const StopToken& stop) {
  switch (outcome.result) {
    case SignInResult::Failed:
      return {SignInState::Failed, {}};
    case SignInResult::NoPrize:
      return {SignInState::NoPrize, {}};
    case SignInResult::Yielded:
      PublisherAdd(session.Hosts(), 1, shopId, outcome.yield, stop.Cancel());
      return {SignInState::Yielded, std::move(outcome.yield)};
  }
  return {SignInState::Failed, {}};
}

// Visits the page until the store stops throttling it; the visit is a GET, safe to ask again.
// Nothing when the pacing stopped the pass first, or a stop cut its pause short.
std::optional<SignInOutcome> VisitPaced(StoreSession& session, const std::string& shopId, Pacing& pacing,
                                        const StopToken& stop) {
  for (;;) {
    SignInOutcome outcome = SignInShop(session, shopId);
    const Pacing::Step step = pacing.After(outcome.kind, stop);
    if (outcome.kind != ReplyKind::Throttled) return outcome;
    if (step == Pacing::Step::Stop || stop.Stopped()) return std::nullopt;
  }
}

// A sign-in's yield is only words on its page: the ledger counts the shops, with no beans.
void CountSignIn(PassEntry& pass, const SignInRow& row) {
  if (row.state == SignInState::Yielded) ++pass.gained;
  else if (row.state == SignInState::NoPrize) ++pass.empty;
  else if (row.state == SignInState::Failed) ++pass.failed;
}

}  // namespace

std::string SignInRowText(const SignInRow& row) {
  switch (row.state) {
    case SignInState::SigningIn:
      return "正在签到";
    case SignInState::Failed:
      return kSignInFailed;
    case SignInState::NoPrize:
      return kNoPrize;
    case SignInState::Yielded:
      return row.yield;
    case SignInState::Throttled:
      return "未签到";
  }
  return kSignInFailed;
}

void SignInPass(StoreSession& session, const SignInInput& input, const StopToken& stop, RunSink<SignInRow>& sink) {
  if (input.shopIds.empty()) {
    sink.Finished({RunOutcome::End::Completed, std::string(kSignInNothingImported)});
    return;
  }
  const int rows = static_cast<int>(input.shopIds.size());
  Pacing pacing(input.pauses);
  PassLedger ledger(input.records, LedgerPassKind::SignIn);
  for (int row = 0; row < rows; ++row) {
    if (stop.Stopped()) {
      sink.Finished(ledger.End({RunOutcome::End::Stopped, std::nullopt}, session));
      return;
    }
    const std::string& shopId = input.shopIds[row];
    sink.RowChanged(row, {SignInState::SigningIn, {}});
    std::optional<SignInOutcome> outcome = VisitPaced(session, shopId, pacing, stop);
    if (!outcome) {
      sink.RowChanged(row, {SignInState::Throttled, {}});
      RunOutcome end(RunOutcome::End::Stopped);
      if (pacing.Halted()) {
        end.throttled = pacing.Halt(row, rows);
        end.message = ThrottleHaltMessage(*end.throttled);
      }
      sink.Finished(ledger.End(std::move(end), session));
      return;
    }
    SignInRow result = RowOf(session, shopId, std::move(*outcome), stop);
    CountSignIn(ledger.Entry(), result);
    sink.RowChanged(row, std::move(result));
  }
  sink.Finished(ledger.End({RunOutcome::End::Completed, std::nullopt}, session));
}

}  // namespace ravo
