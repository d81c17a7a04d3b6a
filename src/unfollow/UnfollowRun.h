#pragma once
// Unfollowing followed shops in one go, every one or only those the program followed itself, and
// the message that tells how it went.
#include <string>

#include "session/StoreSession.h"
#include "unfollow/UnfollowApi.h"

namespace ravo {

class RecordStores;

inline constexpr char kNothingFollowedMessage[] = "你的账号很干净哦，一个店铺都没有关注";
inline constexpr char kFollowListFailedMessage[] = "关注店铺列表获取失败，请稍后再试";
inline constexpr char kNoOwnFollowsMessage[] = "没有本软件关注、仍在关注中的店铺";
inline constexpr char kOwnFollowsUnreadMessage[] = "本地记录无法读取，不知道哪些店铺是本软件关注的，未取消关注";

// The message for a finished unfollow: how many shops the store took, and how many it did not.
std::string UnfollowMessage(const UnfollowCount& count);

enum class UnfollowWhich {
  All,  // every shop the store lists as followed
  // Those of them the records say the program followed (a gift's draw, a trial's application); a
  // shop the person followed again by hand after the program did cannot be told apart from those.
  Ours,
};

// How an unfollow ended; `message` says it in the person's words.
struct UnfollowResult {
  enum class End {
    Done,         // every batch sent was taken
    Nothing,      // nothing to unfollow: no follow list, or no shop of ours on it
    Partly,       // some batches were not taken
    ListFailed,   // the follow list could not be had
    RecordsUnread,  // Ours without readable records: nothing was sent
    Halted,       // the store's throttling stopped the batches
  };
  End end = End::ListFailed;
  UnfollowCount count;
  std::string message;
};

// Lists the followed shops and unfollows them (or those of ours) in batches. A throttled list is
// asked for again after a pause, the batches are paced (UnfollowInBatches), and `stop` (a logout,
// closing, a signal) cuts a pause short. With `records` open, the shops of each batch the store took
// are forgotten there, and for Ours so are recorded shops the store's list no longer holds (the
// person unfollowed them): what is left is what the program still follows. A null clock is
// SystemPauses(). On the caller's thread, a worker's.
UnfollowResult UnfollowShops(StoreSession& session, UnfollowWhich which, RecordStores* records,
                             const StopToken& stop = {}, PauseClock* clock = nullptr);

// UnfollowShops of every followed shop, without records; returns the message to show.
std::string UnfollowAllShops(StoreSession& session, const StopToken& stop = {}, PauseClock* clock = nullptr);

}  // namespace ravo
