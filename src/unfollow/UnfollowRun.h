#pragma once
// Unfollowing every followed shop in one go, and the message that tells how it went.
#include <string>

#include "session/StoreSession.h"
#include "unfollow/UnfollowApi.h"

namespace ravo {

inline constexpr char kNothingFollowedMessage[] = "你的账号很干净哦，一个店铺都没有关注";

// The message for a finished unfollow: how many shops the store answered for, and how many went
// unanswered.
std::string UnfollowMessage(const UnfollowCount& count);

// Lists the followed shops and unfollows them in batches; returns the message to show.
std::string UnfollowAllShops(StoreSession& session);

}  // namespace ravo
