#pragma once
// Unfollowing every followed shop in one go, and the message that tells how it went.
#include <string>

#include "session/StoreSession.h"
#include "unfollow/UnfollowApi.h"

namespace ravo {

inline constexpr char kNothingFollowedMessage[] = "你的账号很干净哦，一个店铺都没有关注";
inline constexpr char kFollowListFailedMessage[] = "关注店铺列表获取失败，请稍后再试";

// The message for a finished unfollow: how many shops the store took, and how many it did not.
std::string UnfollowMessage(const UnfollowCount& count);

// Lists the followed shops and unfollows them in batches; returns the message to show. A throttled
// list is asked for again after a pause, the batches are paced (UnfollowInBatches), and `stop` (a
// logout, closing) cuts a pause short. A null clock is SystemPauses().
std::string UnfollowAllShops(StoreSession& session, const StopToken& stop = {}, PauseClock* clock = nullptr);

}  // namespace ravo
