#include "unfollow/UnfollowRun.h"

namespace ravo {

std::string UnfollowMessage(const UnfollowCount& count) {
  std::string text = "本次共取消" + std::to_string(count.unfollowed) + "家店铺关注";
  if (count.failed > 0) text += "，另有" + std::to_string(count.failed) + "家店铺未能取消，请稍后再试";
  return text;
}

std::string UnfollowAllShops(StoreSession& session, const StopToken& stop, PauseClock* clock) {
  Pacing pacing(clock);
  FollowedShops shops = ListFollowedShops(session);
  // The list is only read: asking again is safe.
  while (shops.kind == ReplyKind::Throttled) {
    if (pacing.After(shops.kind, stop) == Pacing::Step::Stop) return ThrottleHaltMessage(pacing.Halt(0, 0));
    if (stop.Stopped()) return kFollowListFailedMessage;
    shops = ListFollowedShops(session);
  }
  pacing.After(shops.kind, stop);
  if (!shops.ids) return kFollowListFailedMessage;
  if (*shops.ids == kNoFollowedShops) return kNothingFollowedMessage;
  const UnfollowCount count = UnfollowInBatches(session, *shops.ids, stop, &pacing);
  if (count.halted) return ThrottleHaltMessage(*count.halted);
  return UnfollowMessage(count);
}

}  // namespace ravo
