#pragma once
// A pass as the account's ledger keeps it: the pass counts its items as they end, and once it ends
// the one row says when it ran, how it ended and why. The ledger is a record of the pass, not the
// pass: without records nothing is written, and a write that fails is let go.
//
// Thread contract: the pass's own thread; the records are safe from any thread.
#include <string>

#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"

namespace ravo {

class PassLedger {
 public:
  // The pass starts now; `records` may be null, and outlives the pass.
  PassLedger(RecordStores* records, LedgerPassKind kind);

  // The counts and beans, for the pass to add to.
  PassEntry& Entry() { return entry_; }

  // Writes the pass as ended now: throttled before all, then a login the store ended, then a stop,
  // then a failure that kept it from its work.
  void Write(bool throttled, bool stopped, const StoreSession& session, const std::string& why, bool failed = false);
  // The same for a run that reports a RunOutcome, which it hands back.
  RunOutcome End(RunOutcome outcome, const StoreSession& session);

 private:
  RecordStores* records_;
  PassEntry entry_;
};

}  // namespace ravo
