#pragma once
// The store's shop gift API: whether a shop offers a gift package for following it, what the
// package holds, and claiming it. Both calls run on the gift run's worker thread and share the
// session cookie text with the rest of the program.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http/HostRoles.h"
#include "session/StoreReply.h"
#include "session/StoreSession.h"

namespace ravo {

class ScriptObject;

// What the store said of a shop's gift package.
enum class ShopGiftAnswer {
  NoGift,      // "未开通礼包"
  InfoFailed,  // "信息失败"
  Package,     // the package was described
  NoList,      // no gift list in the reply (a failed request too)
};

// A described package: what the draw needs and what it holds. Only a Package answer fills it.
struct ShopGift {
  std::string activityId;
  std::string shopToken;
  // One entry per recognised prize, in the package's order: 京豆【n】, 京券【q-d】, 东券【q-d】, 积分【d】.
  std::string description;
  // Whether a bean prize is among them, and the beans of all of them (a prize whose amount is not a
  // number counts as one of 0 beans).
  bool hasBeans = false;
  std::int64_t beans = 0;
  // The coupon prizes (京券 and 东券).
  int coupons = 0;
};

struct ShopGiftQuery {
  ShopGiftAnswer answer = ShopGiftAnswer::NoList;
  ShopGift gift;
  // Whether the store answered the query at all: a throttled query is asked again, a failed or
  // cancelled request is not an answer either.
  ReplyKind kind = ReplyKind::Failed;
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

// Asks the store for the gift package of a shop. The token is made in `engine` when one is given.
ShopGiftQuery QueryShopGift(StoreSession& session, std::string_view shopId, GiftTokenEngine* engine = nullptr);

// The reading of a query's reply (the program's text), apart from the request; its `kind` is left
// Failed.
ShopGiftQuery ParseShopGiftReply(std::string_view text);

enum class GiftDrawResult {
  Drawn,       // the store answered "领取成功"
  Refused,     // any other answer
  Unanswered,  // the request failed, was cancelled or was throttled: nothing is known of the draw
};

struct GiftDraw {
  GiftDrawResult result = GiftDrawResult::Unanswered;
  ReplyKind kind = ReplyKind::Failed;
};

// Claims the package.
GiftDraw DrawShopGift(StoreSession& session, std::string_view shopId, std::string_view activityId,
                            std::string_view shopToken);

}  // namespace ravo
