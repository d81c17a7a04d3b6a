#include "gifts/GiftApi.h"

#include <string>

#include "data/JsonDoc.h"
#include "data/ScriptObject.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "session/StoreSession.h"

namespace ravo {
namespace {

// The store checks that gift calls come from the shop's own page.
std::string RefererLine(const HostRoles& roles, std::string_view shopId) {
  return "Referer: " + roles.Url("https", HostRole::MallHost, "/index-" + UrlValue(shopId) + ".html");
}

std::string DescribeEntries(const JsonDoc& doc) {
  std::string description;
  const int count = doc.Count("giftList");
  for (int n = 0; n < count; ++n) {
    const std::string entry = "giftList[" + std::to_string(n) + "]";
    const std::string type = doc.GetText(entry + ".prizeType");
    const std::string discount = doc.GetText(entry + ".discount");
    if (type == "0") {
      description += "京券【" + doc.GetText(entry + ".quota") + "-" + discount + "】";
    } else if (type == "1") {
      description += "东券【" + doc.GetText(entry + ".quota") + "-" + discount + "】";
    } else if (type == "6") {
      description += "积分【" + discount + "】";
    } else if (type == "4") {
      description += "京豆【" + discount + "】";
    }
  }
  return description;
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

int QueryShopGift(StoreSession& session, std::string_view shopId, ShopGift& gift, GiftTokenEngine* engine) {
  const HostRoles& roles = session.Hosts();
  const std::string token = GiftQueryToken(std::string(shopId) + TimestampText(), engine);
  const std::string url = roles.Url(
      "https", HostRole::ShopGiftHost, "/shopGift/getShopGiftInfo?token=" + token + "&_=" + TimestampText());
  const SessionReply reply = session.Fetch(url, kGet, {}, RefererLine(roles, shopId));
  gift.answered = reply.ok();
  return ParseShopGiftReply(Utf8ToAnsi(reply.body), gift);
}

int ParseShopGiftReply(std::string_view text, ShopGift& gift) {
  // The markers decide before any field is read, even when the reply also holds a gift list.
  if (text.find("未开通礼包") != std::string_view::npos) return kShopWithoutGift;
  if (text.find("信息失败") != std::string_view::npos) return kGiftInfoFailed;
  JsonDoc doc;
  doc.Parse(text);
  if (doc.GetText("giftList").empty()) return kNoGiftList;
  gift.activityId = doc.GetText("giftList[0].activityId");
  gift.shopToken = doc.GetText("jshop_token");
  gift.description += DescribeEntries(doc);
  return kGiftListFound;
}

bool DrawShopGift(StoreSession& session, std::string_view shopId, std::string_view activityId,
                  std::string_view shopToken) {
  const HostRoles& roles = session.Hosts();
  const std::string url = roles.Url("https", HostRole::ShopGiftHost,
                                    "/shopGift/drawShopGiftInfo?vId=" + UrlValue(shopId) +
                                        "&jshop_token=" + UrlValue(shopToken) + "&aId=" + UrlValue(activityId) +
                                        "&_=" + TimestampText());
  // A draw takes the gift; a second copy of it must never go out on the person's behalf.
  const std::string text =
      Utf8ToAnsi(session.Fetch(url, kGet, {}, RefererLine(roles, shopId), {.sendOnce = true}).body);
  return text.find("领取成功") != std::string::npos;
}

}  // namespace ravo
