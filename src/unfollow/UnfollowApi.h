#pragma once
// Unfollowing every shop the account follows: the store lists the followed shops' ids by category,
// and takes them back in batches of at most 30.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"
#include "session/Pacing.h"
#include "session/StoreReply.h"
#include "session/StoreSession.h"

namespace ravo {

// The answer of ListFollowedShops when the store answered without any follow list.
inline constexpr std::string_view kNoFollowedShops = "无";

// The ids of every followed shop joined by ",", categories one after the other; kNoFollowedShops when
// the store's answer holds no follow list. No ids when there was no answer to read: the request
// failed, the store throttled it, or what came back is not the store's JSON (an error or login page).
struct FollowedShops {
  std::optional<std::string> ids;
  ReplyKind kind = ReplyKind::Failed;
};
FollowedShops ListFollowedShops(StoreSession& session);
// The reading of the list's answer (the program's text) once it is known to be the store's JSON:
// the ids, or kNoFollowedShops when it holds no follow list.
std::string ParseFollowedShops(std::string_view text);
// The texts with the separator between neighbours; no texts give an empty text.
std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator);
// The id list cut into the batches sent one by one: the whole text when it has at most 30 ids,
// else 30 ids per batch and the rest in the last one.
std::vector<std::string> UnfollowBatches(std::string_view ids);
struct UnfollowCount {
  // The ids of the batches the store took.
  int unfollowed = 0;
  // The ids of the batches it did not: no answer, an error status, a throttled batch, or an answer
  // that is not its JSON or that says it failed.
  int failed = 0;
  // Set when the store's throttling stopped the batches: the ids of later batches were not sent.
  std::optional<ThrottleHalt> halted;
};
// Sends every batch and counts its ids as unfollowed when the store took it, else as failed. A
// throttled batch is not sent again; the batches after it wait for `pacing`, which may stop them.
// Without a pacing, one of its own on the real clock. `taken`, when given, gets each batch the store
// took, as it was sent, right after its answer.
UnfollowCount UnfollowInBatches(StoreSession& session, std::string_view ids, const StopToken& stop = {},
                                Pacing* pacing = nullptr,
                                const std::function<void(const std::string& batch)>& taken = {});
// Sends the batch, each of its comma-separated ids as a form value (UrlValue). Taken when the store
// took it: a JSON answer with a success status that does not say "success": false.
struct BatchUnfollowReply {
  bool taken = false;
  ReplyKind kind = ReplyKind::Failed;
};
BatchUnfollowReply BatchUnfollow(StoreSession& session, std::string_view batch);

}  // namespace ravo
