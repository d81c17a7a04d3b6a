// The store's replies about shops: a gift package query (read as UTF-8) and the list of followed
// shops. Values from them steer later requests that carry the session: the package's activity and
// token go into the draw's URL, the followed ids are cut into the unfollow batches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "gifts/GiftApi.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "text/TextHelpers.h"
#include "unfollow/UnfollowApi.h"

using ravo::fuzz::Contains;
using ravo::fuzz::InertUrlPiece;
using ravo::fuzz::Require;

namespace {

void CheckGift(const std::string& text) {
  const ravo::ShopGiftQuery query = ravo::ParseShopGiftReply(text);
  const ravo::ShopGift& gift = query.gift;
  Require(query.kind == ravo::ReplyKind::Failed, "a reading alone answers nothing");
  if (query.answer != ravo::ShopGiftAnswer::Package) {
    Require(gift.activityId.empty() && gift.shopToken.empty() && gift.description.empty() && !gift.hasBeans &&
                gift.beans == 0 && gift.coupons == 0,
            "only a described package fills the gift");
    return;
  }
  Require(!gift.hasBeans || Contains(gift.description, "京豆【"), "a bean prize is described");
  Require(gift.hasBeans || gift.beans == 0, "beans come from bean prizes only");
  Require(ravo::IsValidUtf8(gift.description), "the prizes are valid UTF-8");
  Require(InertUrlPiece(ravo::UrlValue(gift.activityId)) && InertUrlPiece(ravo::UrlValue(gift.shopToken)),
          "the draw's values are percent-encoded");
}

std::vector<std::string_view> Ids(std::string_view list) {
  std::vector<std::string_view> ids;
  for (std::string_view piece : ravo::SplitText(list, ","))
    if (!piece.empty()) ids.push_back(piece);
  return ids;
}

void CheckFollowed(const std::string& text) {
  const std::string list = ravo::ParseFollowedShops(text);
  if (!Contains(text, "entityIdSet")) Require(list == ravo::kNoFollowedShops, "a reply without a list has none");
  Require(ravo::IsValidUtf8(list), "the list is valid UTF-8");
  // Batching loses no id and adds none, and no batch holds more than the store takes at once.
  const std::vector<std::string_view> ids = Ids(list);
  const std::vector<std::string> batches = ravo::UnfollowBatches(list);
  std::vector<std::string_view> batched;
  for (const std::string& batch : batches) {
    Require(batches.size() == 1 || ravo::SplitText(batch, ",").size() <= 30, "a batch holds at most 30 ids");
    for (std::string_view id : Ids(batch)) batched.push_back(id);
  }
  Require(batched == ids, "the batches hold every id once, in order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = ravo::Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckGift(text);
  CheckFollowed(text);
  return 0;
}
