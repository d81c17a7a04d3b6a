#include "unfollow/UnfollowRun.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "data/TextNumber.h"
#include "records/RecordStores.h"
#include "session/PassLedger.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

// The shop of one id of the store's list or of a batch: plain digits, maybe quoted or spaced.
std::optional<std::int64_t> ShopOf(std::string_view piece) {
  piece = TrimSpaces(piece);
  if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') piece = piece.substr(1, piece.size() - 2);
  const std::optional<std::int64_t> id = DigitsNumber(piece);
  if (!id || *id <= 0) return std::nullopt;
  return id;
}

std::vector<std::int64_t> ShopsOf(std::string_view ids) {
  std::vector<std::int64_t> shops;
  for (std::string_view piece : SplitText(ids, ","))
    if (std::optional<std::int64_t> shop = ShopOf(piece)) shops.push_back(*shop);
  return shops;
}

UnfollowResult Ended(UnfollowResult::End end, std::string message, UnfollowCount count = {}) {
  return {end, std::move(count), std::move(message)};
}

}  // namespace

std::string UnfollowMessage(const UnfollowCount& count) {
  std::string text = "本次共取消" + std::to_string(count.unfollowed) + "家店铺关注";
  if (count.failed > 0) text += "，另有" + std::to_string(count.failed) + "家店铺未能取消，请稍后再试";
  return text;
}

namespace {

UnfollowResult UnfollowUnrecorded(StoreSession& session, UnfollowWhich which, RecordStores* records,
                                  const StopToken& stop, PauseClock* clock) {
  using End = UnfollowResult::End;
  // Ours are read before the store is asked anything: without them nothing may be sent.
  std::vector<std::int64_t> ours;
  if (which == UnfollowWhich::Ours) {
    const RecordStores::FollowsOutcome read =
        records != nullptr ? records->FollowedShops() : RecordStores::FollowsOutcome{};
    if (read.status != RecordStores::ReadStatus::Read) return Ended(End::RecordsUnread, kOwnFollowsUnreadMessage);
    if (read.shopIds.empty()) return Ended(End::Nothing, kNoOwnFollowsMessage);
    ours = read.shopIds;  // ascending
  }

  Pacing pacing(clock);
  FollowedShops shops = ListFollowedShops(session);
  // The list is only read: asking again is safe.
  while (shops.kind == ReplyKind::Throttled) {
    if (pacing.After(shops.kind, stop) == Pacing::Step::Stop) {
      const ThrottleHalt halt = pacing.Halt(0, 0);
      return Ended(End::Halted, ThrottleHaltMessage(halt), {.halted = halt});
    }
    if (stop.Stopped()) return Ended(End::ListFailed, kFollowListFailedMessage);
    shops = ListFollowedShops(session);
  }
  pacing.After(shops.kind, stop);
  if (!shops.ids) return Ended(End::ListFailed, kFollowListFailedMessage);
  // An answer without any list says nothing of which shops are followed: the records stay as they are.
  if (*shops.ids == kNoFollowedShops) return Ended(End::Nothing, kNothingFollowedMessage);

  std::string ids = *shops.ids;
  if (which == UnfollowWhich::Ours) {
    // The store's order, only the shops it still lists: one unfollowed by hand is not sent.
    std::vector<std::string> wanted;
    std::vector<std::int64_t> listed;
    for (const std::int64_t shop : ShopsOf(ids)) {
      if (!std::binary_search(ours.begin(), ours.end(), shop)) continue;
      if (std::find(listed.begin(), listed.end(), shop) != listed.end()) continue;
      listed.push_back(shop);
      wanted.push_back(std::to_string(shop));
    }
    std::vector<std::int64_t> gone;
    std::sort(listed.begin(), listed.end());
    std::set_difference(ours.begin(), ours.end(), listed.begin(), listed.end(), std::back_inserter(gone));
    if (!gone.empty()) records->ForgetFollows(gone);
    if (wanted.empty()) return Ended(End::Nothing, kNoOwnFollowsMessage);
    ids = JoinTexts(wanted, ",");
  }

  const auto forget = [records](const std::string& batch) {
    if (records != nullptr) records->ForgetFollows(ShopsOf(batch));
  };
  const UnfollowCount count = UnfollowInBatches(session, ids, stop, &pacing, forget);
  if (count.halted) return Ended(End::Halted, ThrottleHaltMessage(*count.halted), count);
  return Ended(count.failed > 0 ? End::Partly : End::Done, UnfollowMessage(count), count);
}

// The unfollow as the ledger keeps its passes. An unfollow that could not read the program's follows
// asked the store nothing and is no pass; a write that fails is let go, as the passes' are.
void RecordUnfollow(RecordStores* records, const StoreSession& session, const StopToken& stop,
                    PassLedger& ledger, const UnfollowResult& result) {
  if (records == nullptr || result.end == UnfollowResult::End::RecordsUnread) return;
  ledger.Entry().gained = result.count.unfollowed;
  ledger.Entry().failed = result.count.failed;
  ledger.Write(result.end == UnfollowResult::End::Halted, stop.Stopped(), session, result.message,
               result.end == UnfollowResult::End::ListFailed);
}

}  // namespace

UnfollowResult UnfollowShops(StoreSession& session, UnfollowWhich which, RecordStores* records, const StopToken& stop,
                             PauseClock* clock) {
  PassLedger ledger(records, LedgerPassKind::Unfollow);
  UnfollowResult result = UnfollowUnrecorded(session, which, records, stop, clock);
  RecordUnfollow(records, session, stop, ledger, result);
  return result;
}

std::string UnfollowAllShops(StoreSession& session, const StopToken& stop, PauseClock* clock) {
  return UnfollowShops(session, UnfollowWhich::All, nullptr, stop, clock).message;
}

}  // namespace ravo
