#pragma once
// The store's shop gift API: whether a shop offers a gift package for following it, what the
// package holds, and claiming it. Both calls run on the gift run's worker thread and share the
// session cookie text with the rest of the program.
#include <memory>
#include <string>
#include <string_view>

#include "http/HostRoles.h"
#include "session/StoreSession.h"

namespace ravo {

class ScriptObject;

// Results of QueryShopGift.
enum ShopGiftResult : int {
  kShopWithoutGift = 1,   // "未开通礼包"
  kGiftInfoFailed = 2,    // "信息失败"
  kGiftListFound = 3,     // the package was described
  kNoGiftList = 4,        // no gift list in the reply (a failed request too)
};

// What a query hands to the draw. activityId and shopToken are written only for kGiftListFound.
struct ShopGift {
  std::string activityId;
  std::string shopToken;
  // One entry per recognised prize, in the package's order: 京豆【n】, 京券【q-d】, 东券【q-d】, 积分【d】.
  std::string description;
  // Whether the store answered the query at all (an unreadable answer counts, a failed or cancelled
  // request does not).
  bool answered = false;
};

// An engine with the store's token function defined, for a run that queries many shops: starting
// an engine costs several times what a query to the store does.
class GiftTokenEngine {
 public:
  GiftTokenEngine();
  ~GiftTokenEngine();
  GiftTokenEngine(const GiftTokenEngine&) = delete;
  GiftTokenEngine& operator=(const GiftTokenEngine&) = delete;
  std::string Token(std::string_view text);

 private:
  std::unique_ptr<ScriptObject> script_;
};

// The token the gift query carries: the text's characters as hexadecimal code units after "0x",
// computed by the store's own script function, in `engine` or else in a fresh engine.
std::string GiftQueryToken(std::string_view text, GiftTokenEngine* engine = nullptr);

// Asks the store for the gift package of a shop; one of ShopGiftResult. Prizes are appended to
// gift.description. The token is made in `engine` when one is given.
int QueryShopGift(StoreSession& session, std::string_view shopId, ShopGift& gift,
                  GiftTokenEngine* engine = nullptr);

// The reading of a query's reply (the program's text), apart from the request: one of ShopGiftResult,
// with `gift` filled as QueryShopGift describes (its `answered` is left alone).
int ParseShopGiftReply(std::string_view text, ShopGift& gift);

// Claims the package; true when the store answered "领取成功".
bool DrawShopGift(StoreSession& session, std::string_view shopId, std::string_view activityId,
                  std::string_view shopToken);

}  // namespace ravo
