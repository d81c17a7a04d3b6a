#pragma once
// Unfollowing every shop the account follows: the store lists the followed shops' ids by category,
// and takes them back in batches of at most 30.
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"
#include "session/StoreSession.h"

namespace ravo {

// The answer of ListFollowedShops when the store sent no follow list at all.
inline constexpr std::string_view kNoFollowedShops = "无";

// The ids of every followed shop joined by ",", categories one after the other; kNoFollowedShops when
// the reply holds no follow list (a failed request included).
std::string ListFollowedShops(StoreSession& session);
// The same reading of the list's reply (the program's text), apart from the request.
std::string ParseFollowedShops(std::string_view text);
// The texts with the separator between neighbours; no texts give an empty text.
std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator);
// The id list cut into the batches sent one by one: the whole text when it has at most 30 ids,
// else 30 ids per batch and the rest in the last one.
std::vector<std::string> UnfollowBatches(std::string_view ids);
struct UnfollowCount {
  // The ids of the batches the store answered.
  int unfollowed = 0;
  // The ids of the batches that got no answer.
  int failed = 0;
};
// Sends every batch and counts its ids as unfollowed when the store answered it, else as failed.
UnfollowCount UnfollowInBatches(StoreSession& session, std::string_view ids);
// True when the store answered the batch's request.
bool BatchUnfollow(StoreSession& session, std::string_view batch);

}  // namespace ravo
