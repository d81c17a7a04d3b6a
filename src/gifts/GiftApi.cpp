#include "gifts/GiftApi.h"

#include <cstdint>
#include <limits>
#include <string>

#include "data/JsonDoc.h"
#include "data/ScriptObject.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "session/StoreSession.h"

namespace ravo {
namespace {

// The store checks that gift calls come from the shop's own page.
std::string RefererLine(const HostRoles& roles, std::string_view shopId) {
  return "Referer: " + roles.Url("https", HostRole::MallHost, "/index-" + UrlValue(shopId) + ".html");
}

// Beans are added up without overflowing: the amounts are the store's text.
std::int64_t AddBeans(std::int64_t sum, std::int64_t beans) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  if (beans > 0 && sum > kMax - beans) return kMax;
  if (beans < 0 && sum < kMin - beans) return kMin;
  return sum + beans;
}

void DescribeEntries(const JsonDoc& doc, ShopGift& gift) {
  const int count = doc.Count("giftList");
  for (int n = 0; n < count; ++n) {
    const std::string entry = "giftList[" + std::to_string(n) + "]";
    const std::string type = doc.GetText(entry + ".prizeType");
    const std::string discount = doc.GetText(entry + ".discount");
    if (type == "0") {
      gift.description += "京券【" + doc.GetText(entry + ".quota") + "-" + discount + "】";
      ++gift.coupons;
    } else if (type == "1") {
      gift.description += "东券【" + doc.GetText(entry + ".quota") + "-" + discount + "】";
      ++gift.coupons;
    } else if (type == "6") {
      gift.description += "积分【" + discount + "】";
    } else if (type == "4") {
      gift.description += "京豆【" + discount + "】";
      gift.hasBeans = true;
      gift.beans = AddBeans(gift.beans, TextToInt(discount));
    }
  }
}

}  // namespace

GiftTokenEngine::GiftTokenEngine() : script_(std::make_unique<ScriptObject>()) {
  script_->ExecuteStatement(std::string(kParseCodeScript));
}

GiftTokenEngine::~GiftTokenEngine() = default;

std::string GiftTokenEngine::Token(std::string_view text) { return script_->Run("parseCode", std::string(text)); }

std::string GiftQueryToken(std::string_view text, GiftTokenEngine* engine) {
  if (engine != nullptr) return engine->Token(text);
  GiftTokenEngine fresh;
  return fresh.Token(text);
}

ShopGiftQuery QueryShopGift(StoreSession& session, std::string_view shopId, GiftTokenEngine* engine) {
  const HostRoles& roles = session.Hosts();
  const std::string token = GiftQueryToken(std::string(shopId) + TimestampText(), engine);
  const std::string url = roles.Url(
      "https", HostRole::ShopGiftHost, "/shopGift/getShopGiftInfo?token=" + token + "&_=" + TimestampText());
  const WebReply reply = session.Fetch({.url = url, .headers = RefererLine(roles, shopId)});
  const std::string text = Utf8ToAnsi(reply.body);
  ShopGiftQuery query = ParseShopGiftReply(text);
  // "No gift list" is the reading of any reply without the package's markers, a verification page
  // too: only the markers and a list make the reply the store's own answer beyond doubt.
  query.kind = ClassifyReply(reply, text, query.answer != ShopGiftAnswer::NoList);
  if (query.kind != ReplyKind::Answered) query.answer = ShopGiftAnswer::NoList;
  return query;
}

ShopGiftQuery ParseShopGiftReply(std::string_view text) {
  ShopGiftQuery query;
  // The markers decide before any field is read, even when the reply also holds a gift list.
  if (text.find("未开通礼包") != std::string_view::npos) {
    query.answer = ShopGiftAnswer::NoGift;
    return query;
  }
  if (text.find("信息失败") != std::string_view::npos) {
    query.answer = ShopGiftAnswer::InfoFailed;
    return query;
  }
  JsonDoc doc;
  doc.Parse(text);
  if (doc.GetText("giftList").empty()) return query;
  query.answer = ShopGiftAnswer::Package;
  query.gift.activityId = doc.GetText("giftList[0].activityId");
  query.gift.shopToken = doc.GetText("jshop_token");
  DescribeEntries(doc, query.gift);
  return query;
}

GiftDraw DrawShopGift(StoreSession& session, std::string_view shopId, std::string_view activityId,
                            std::string_view shopToken) {
  const HostRoles& roles = session.Hosts();
  const std::string url = roles.Url("https", HostRole::ShopGiftHost,
                                    "/shopGift/drawShopGiftInfo?vId=" + UrlValue(shopId) +
                                        "&jshop_token=" + UrlValue(shopToken) + "&aId=" + UrlValue(activityId) +
                                        "&_=" + TimestampText());
  // A draw takes the gift; a second copy of it must never go out on the person's behalf.
  const WebReply reply = session.Fetch({.url = url, .headers = RefererLine(roles, shopId), .sendOnce = true});
  const std::string text = Utf8ToAnsi(reply.body);
  const bool drawn = text.find("领取成功") != std::string::npos;
  GiftDraw draw{GiftDrawResult::Unanswered, ClassifyReply(reply, text, drawn)};
  // A gift the store says it handed out is the person's, whatever else the reply says.
  if (drawn) draw.result = GiftDrawResult::Drawn;
  else if (draw.kind == ReplyKind::Answered) draw.result = GiftDrawResult::Refused;
  return draw;
}

}  // namespace ravo
