#pragma once
// What kind of answer a store reply is, apart from what it says: the store answered, it says nobody
// is logged in, it throttles the account, or there is nothing to read. Every store call of the
// passes hands this back beside its own result, so that a pass can pause for a store that throttles
// instead of reading its refusals as answers.
//
// Thread contract: plain functions of their arguments, any thread.
#include <string_view>

#include "http/WebRequest.h"

namespace ravo {

enum class ReplyKind {
  Answered,     // the store's own answer, whatever it says
  NotLoggedIn,  // the store says nobody is logged in
  Throttled,    // the store refuses the pace: an error status, a verification page, a "too frequent" message
  Failed,       // no reply, or one that cannot be read
};

// 403, 429 and 503: what the store's front answers an account it limits.
bool IsThrottleStatus(long status);
// A page that asks for a verification (a slider to drag, a puzzle to complete, a captcha to pass) in
// place of the data.
bool AsksForVerification(std::string_view text);
// A JSON reply whose message says the requests come too often or the activity is too busy.
bool SaysTooFrequent(std::string_view text);

// The kind of `reply`, whose body the caller has turned into the program's text (`text`).
// `expected` says whether the text holds the answer the call looks for: such an answer stays an
// answer even when its wording mentions the pace, while an error status always throttles. Without
// it, a verification page or a "too frequent" message throttles, any other success status counts as
// answered (the call's own "nothing found"), and any other status as failed.
ReplyKind ClassifyReply(const WebReply& reply, std::string_view text, bool expected);

}  // namespace ravo
