/*
 * Runs the whole unfollow and turns its outcome into one message, keeping a list that could not be
 * read apart from an account that follows nothing.
 */
#include "unfollow/UnfollowRun.h"

namespace ravo {

std::string UnfollowMessage(const UnfollowCount& count) {
  std::string text = "本次共取消" + std::to_string(count.unfollowed) + "家店铺关注";
  if (count.failed > 0) text += "，另有" + std::to_string(count.failed) + "家店铺未能取消，请稍后再试";
  return text;
}

std::string UnfollowAllShops(StoreSession& session) {
  const std::optional<std::string> ids = ListFollowedShops(session);
  if (!ids) return kFollowListFailedMessage;
  if (*ids == kNoFollowedShops) return kNothingFollowedMessage;
  return UnfollowMessage(UnfollowInBatches(session, *ids));
}

}  // namespace ravo
