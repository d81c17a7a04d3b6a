#include "trials/TrialApi.h"

#include <algorithm>

#include "data/JsonDoc.h"
#include "data/Random.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"

namespace ravo {

namespace {

constexpr std::string_view kPageMarker = "&page=";

// Ids come from the store's pages; anything but plain digits is escaped before it goes into a URL,
// so a crafted one cannot change the request's path or add parameters.
std::string UrlPiece(std::string_view text) {
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? std::string(text) : UrlEncode(text, true, true);
}

// The list, the details and the prices are public and travel without the session, but over https:
// their values steer the session's requests (the offer ids, the shop to follow, the picture to
// fetch), so nobody on the way may change them. A failure is
// quiet in the window (no rows, an offer skipped, a price shown as "无"), so its reason goes to the
// log; a cancelled request is the program closing, nothing to report.
std::string PublicGet(const char* what, const std::string& url, const std::atomic<bool>* cancel) {
  WebReply reply = Fetch({.url = url, .cancel = cancel});
  if (!reply.ok() && reply.failure != TransportFailure::Cancelled)
    LogFailure(std::string(what) + ": " + TransportFailureName(reply.failure));
  return std::move(reply.body);
}

}  // namespace

std::string FetchTrialThumbnail(const HostRoles& hosts, std::string_view imageUrl, const std::atomic<bool>* cancel) {
  const std::optional<std::string> url = StoreImageUrl(hosts, imageUrl);
  if (!url) return {};
  return Fetch({.url = *url, .defaults = HeaderSet::Plain, .limits = kPlainLimits, .cancel = cancel}).body;
}

namespace {

// The application calls carry the session, which never travels in the clear and logs its own
// failures. Each of them changes something at the store (a follow, an application), so none is
// ever sent twice.
struct SessionReply {
  WebReply reply;
  std::string text;
};
SessionReply SessionGet(StoreSession& session, const std::string& url) {
  WebReply reply = session.Fetch({.url = url, .sendOnce = true});
  std::string text = Utf8ToAnsi(reply.body);
  return {std::move(reply), std::move(text)};
}

}  // namespace

std::string TrialCategoryIds(bool all, const std::array<bool, 12>& checked) {
  if (all) return "0";
  std::string ids;
  for (size_t i = 0; i < checked.size(); ++i)
    if (checked[i]) ids += kTrialCategoryIdLists[i];
  if (!ids.empty()) ids.pop_back();
  return ids.empty() ? "0" : ids;
}

std::string TrialListUrl(const HostRoles& hosts, std::string_view activityType, std::string_view categoryIds,
                         int page) {
  std::string path = "/activity/getActivityList?activityState=0&activityType=" + UrlPiece(activityType);
  if (categoryIds != "0") path += "&cids=" + std::string(categoryIds);
  path += std::string(kPageMarker) + std::to_string(page);
  return hosts.Url("https", HostRole::TryHost, path);
}

std::string FetchTrialListPage(const std::string& url, const std::atomic<bool>* cancel) {
  return Utf8ToAnsi(PublicGet("trial list page", url, cancel));
}

std::string WithPage(std::string_view listUrl, int page) {
  return TextBefore(listUrl, kPageMarker) + std::string(kPageMarker) + std::to_string(page);
}

std::string TrialPageCount(std::string_view page) {
  JsonDoc doc;
  if (!doc.Parse(TextBetween(page, "var pageConfig = ", ";"))) return {};
  return doc.GetText("pagination.pages");
}

std::vector<std::string> TrialActivityIds(std::string_view page) {
  return AllTextsBetween(page, "activity_id=\"", "\"");
}

std::string TrialTypeName(std::string_view activityType) {
  if (activityType == "3") return "闪电试";
  if (activityType == "5") return "30天试用";
  return "免费试用";
}

std::optional<TrialOffer> ParseTrialDetail(std::string_view reply) {
  JsonDoc doc;
  if (!doc.Parse(reply)) return std::nullopt;
  TrialOffer offer;
  offer.id = doc.GetText("data.id");
  offer.name = doc.GetText("data.trialName");
  if (offer.id.empty() || offer.name.empty()) return std::nullopt;
  offer.supplyCount = doc.GetText("data.supplyCount");
  offer.typeName = TrialTypeName(doc.GetText("data.activityType"));
  offer.skuId = doc.GetText("data.trialSkuId");
  offer.imageUrl = "https:" + doc.GetText("data.largeImage");
  offer.shopId = doc.GetText("data.shopInfo.shopId");
  offer.startTime = doc.GetText("data.startTime");
  offer.endTime = doc.GetText("data.endTime");
  return offer;
}

std::optional<TrialOffer> FetchTrialDetail(const HostRoles& hosts, std::string_view activityId,
                                           const std::atomic<bool>* cancel) {
  const std::string url = hosts.Url("https", HostRole::TryHost, "/migrate/getActivityById?id=" + UrlPiece(activityId));
  return ParseTrialDetail(Utf8ToAnsi(PublicGet("trial detail", url, cancel)));
}

std::optional<std::int64_t> ParseTrialPrice(std::string_view reply) {
  std::int64_t price = TextToInt(TextBetween(reply, "p\":\"", "\""));
  if (price <= 0) return std::nullopt;
  return price;
}

std::optional<std::int64_t> TrialPrice(const HostRoles& hosts, std::string_view skuId,
                                       const std::atomic<bool>* cancel) {
  // The price reply is plain ASCII digits inside JSON; no conversion is needed to read it.
  return ParseTrialPrice(PublicGet(
      "trial price", hosts.Url("https", HostRole::PriceHost, "/prices/mgets?skuIds=J_" + UrlPiece(skuId)), cancel));
}

bool PriceInRange(std::int64_t price, std::int64_t low, std::int64_t high) {
  if (low < 1 || high < 1) return true;
  return price >= low && price <= high;
}

TrialApplyOutcome ClassifyApplyReply(std::string_view reply) {
  const auto has = [reply](std::string_view text) { return reply.find(text) != std::string_view::npos; };
  if (has("申请成功")) return TrialApplyOutcome::Succeeded;
  if (has("重复申请")) return TrialApplyOutcome::Repeated;
  if (has("请先登陆")) return TrialApplyOutcome::NotLoggedIn;
  if (has("操作不要太快哦")) return TrialApplyOutcome::TooFast;
  return TrialApplyOutcome::Failed;
}

TrialApplication ApplyTrial(StoreSession& session, std::string_view activityId, std::string_view shopId) {
  const HostRoles& hosts = session.Hosts();
  const SessionReply follow = SessionGet(
      session, hosts.Url("https", HostRole::FollowSoaHost,
                         "/rpc/shardVender/follow?sysName=" + UrlPiece(hosts.Host(HostRole::TryHost)) +
                             "&venderId=" + UrlPiece(shopId) + "&_=" + TimestampText()));
  if (ClassifyReply(follow.reply, follow.text, false) == ReplyKind::Throttled)
    return {TrialApplyOutcome::TooFast, ReplyKind::Throttled};
  const SessionReply apply = SessionGet(
      session, hosts.Url("https", HostRole::TryHost, "/migrate/apply?activityId=" + UrlPiece(activityId) + "&source=0"));
  TrialApplication application{ClassifyApplyReply(apply.text), ReplyKind::Failed};
  const TrialApplyOutcome outcome = application.outcome;
  // The store's own answers; its "too fast" is one, but it is the store limiting the pace.
  const bool answer = outcome != TrialApplyOutcome::Failed && outcome != TrialApplyOutcome::TooFast;
  application.kind = ClassifyReply(apply.reply, apply.text, answer);
  if (application.kind == ReplyKind::Answered && outcome == TrialApplyOutcome::TooFast)
    application.kind = ReplyKind::Throttled;
  if (application.kind == ReplyKind::Answered && outcome == TrialApplyOutcome::NotLoggedIn)
    application.kind = ReplyKind::NotLoggedIn;
  if (application.kind == ReplyKind::Throttled) application.outcome = TrialApplyOutcome::TooFast;
  return application;
}

ReplyKind FollowProduct(StoreSession& session, std::string_view skuId) {
  const HostRoles& hosts = session.Hosts();
  const SessionReply follow = SessionGet(
      session, hosts.Url("https", HostRole::FollowHost,
                         "/product/followProduct.action?productId=" + UrlPiece(skuId) + "&t=0." + RandomDigits(16)));
  return ClassifyReply(follow.reply, follow.text, false);
}

std::string TrialPageUrl(const HostRoles& hosts, std::string_view activityId) {
  return hosts.Url("https", HostRole::TryHost, std::string("/").append(UrlPiece(activityId)).append(".html"));
}

std::string ProductPageUrl(const HostRoles& hosts, std::string_view skuId) {
  return hosts.Url("https", HostRole::ItemHost, std::string("/").append(UrlPiece(skuId)).append(".html"));
}

std::string TrialCenterUrl(const HostRoles& hosts) { return hosts.Url("https", HostRole::TryHost, "/"); }

std::string MyTrialsUrl(const HostRoles& hosts) {
  return hosts.Url("https", HostRole::TryHost, "/user/myTrial?page=1&selected=2");
}

}  // namespace ravo
