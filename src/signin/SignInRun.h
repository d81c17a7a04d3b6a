#pragma once
// The sign-in pass: every shop of the list in order, each sign-in's yield written to its row and
// reported to the publisher when there is one.
#include <string>
#include <vector>

#include "session/Pacing.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"

namespace ravo {

class RecordStores;

// What the pass is given: the shop ids of the list, in list order.
struct SignInInput {
  std::vector<std::string> shopIds;
  // What the pauses for a throttling store wait on; null is SystemPauses(). It outlives the pass.
  PauseClock* pauses = nullptr;
  // The account's records, whose ledger keeps the pass while they are open; may be null. A page
  // says what a sign-in yielded only in words, so no gift of the ledger comes of it. It outlives the
  // pass.
  RecordStores* records = nullptr;
};

// How a row of the pass stands.
enum class SignInState {
  SigningIn,  // its page is being asked for
  Failed,
  NoPrize,
  Yielded,
  // The store throttled its page until the pass stopped: it was not signed in.
  Throttled,
};

struct SignInRow {
  SignInState state = SignInState::SigningIn;
  // What the sign-in yielded, for Yielded.
  std::string yield;
};

// The result column's text of a row.
std::string SignInRowText(const SignInRow& row);

inline constexpr char kSignInNothingImported[] = "请先导入签到店铺数据";

// Reports RowChanged for each shop it visits; an empty list ends at once with
// kSignInNothingImported as the closing message. Stops before the next shop once `stop` says so.
// A throttled page is asked for again after the pacing's pause; once the pacing stops the pass,
// the shop it was asking for reads Throttled and the pass closes with ThrottleHaltMessage and
// RunOutcome::throttled.
void SignInPass(StoreSession& session, const SignInInput& input, const StopToken& stop, RunSink<SignInRow>& sink);

}  // namespace ravo
