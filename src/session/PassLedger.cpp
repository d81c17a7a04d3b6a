#include "session/PassLedger.h"

#include "data/TimeText.h"

namespace ravo {

PassLedger::PassLedger(RecordStores* records, LedgerPassKind kind) : records_(records) {
  entry_.kind = kind;
  if (records_ != nullptr) entry_.startedAt = DateTimeText(CurrentMoment(), 1, 0);
}

void PassLedger::Write(bool throttled, bool stopped, const StoreSession& session, const std::string& why,
                       bool failed) {
  if (records_ == nullptr) return;
  entry_.endedAt = DateTimeText(CurrentMoment(), 1, 0);
  entry_.end = throttled         ? LedgerPassEnd::Throttled
               : session.Ended() ? LedgerPassEnd::LoginEnded
               : stopped         ? LedgerPassEnd::Stopped
               : failed          ? LedgerPassEnd::Failed
                                 : LedgerPassEnd::Completed;
  entry_.why = why;
  records_->RecordPass(entry_);
}

RunOutcome PassLedger::End(RunOutcome outcome, const StoreSession& session) {
  Write(outcome.throttled.has_value(), outcome.end == RunOutcome::End::Stopped, session, outcome.message.value_or(""));
  return outcome;
}

}  // namespace ravo
