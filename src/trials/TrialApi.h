#pragma once
// The store calls of the trial page: the offer list and details, current prices, applying for a
// trial and following a product. No widgets here; the tab turns the results into list rows.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"
#include "session/StoreReply.h"
#include "session/StoreSession.h"

namespace ravo {

// The twelve categories in the order of their check boxes, each with the ids it sends.
inline constexpr std::array<const char*, 12> kTrialCategoryIdLists = {
    "737,",
    "652,9987,",
    "670,",
    "1620,6728,9847,9855,6196,15248,",
    "1316,15901,",
    "1315,1672,1318,11729,",
    "1319,6233,",
    "12218,",
    "1713,4051,4052,4053,7191,7192,5272,",
    "5025,6144,",
    "1320,12259,",
    "4938,13314,6994,9192,12473,6196,5272,12379,13678,15083,15126,15980,16750,",
};

// The category text of the list request: "0" (no restriction) when all categories are wanted or
// none is checked, else the checked categories' ids joined by ",". Ids that two categories share are
// sent twice, as the store has always received them.
std::string TrialCategoryIds(bool all, const std::array<bool, 12>& checked);

// The list page URL; the page number is the last part, so a caller can replace it.
std::string TrialListUrl(const HostRoles& hosts, std::string_view activityType, std::string_view categoryIds,
                         int page);
// The same URL with another page number.
std::string WithPage(std::string_view listUrl, int page);

// A list page's text. The list, the details and the prices are public: they travel without the
// session, over https (their values steer the session's requests), and `cancel` (the program's
// closing) ends them early.
std::string FetchTrialListPage(const std::string& url, const std::atomic<bool>* cancel = nullptr);

// The page count a list page announces in its "var pageConfig = ...;" block; "" when there is none.
std::string TrialPageCount(std::string_view page);

// An offer's picture. Its address comes from the store's reply, so only the store's picture hosts
// are asked (StoreImageUrl); any other address, or a failed request, gives no bytes.
std::string FetchTrialThumbnail(const HostRoles& hosts, std::string_view imageUrl,
                                const std::atomic<bool>* cancel = nullptr);

// The activity ids a list page links to, in page order.
std::vector<std::string> TrialActivityIds(std::string_view page);

// The name shown for an activity type: "闪电试" for 3, "30天试用" for 5, "免费试用" otherwise.
std::string TrialTypeName(std::string_view activityType);

// One offer as its detail reply describes it.
struct TrialOffer {
  std::string id;
  std::string name;
  std::string supplyCount;
  std::string typeName;
  std::string skuId;
  std::string imageUrl;  // "https:" and the reply's protocol-relative address
  std::string shopId;
  std::string startTime;
  std::string endTime;  // milliseconds since 1970, as received
};

// Nothing unless the reply names both the offer's id and its product.
std::optional<TrialOffer> ParseTrialDetail(std::string_view reply);
std::optional<TrialOffer> FetchTrialDetail(const HostRoles& hosts, std::string_view activityId,
                                           const std::atomic<bool>* cancel = nullptr);

// The whole-yuan price of a price reply; nothing unless it is above 0.
std::optional<std::int64_t> ParseTrialPrice(std::string_view reply);
std::optional<std::int64_t> TrialPrice(const HostRoles& hosts, std::string_view skuId,
                                       const std::atomic<bool>* cancel = nullptr);

// Whether a price keeps its offer: a range applies only when both bounds are at least 1, and then
// both bounds are inclusive.
bool PriceInRange(std::int64_t price, std::int64_t low, std::int64_t high);

// How a row of the application run stands: the pause or the skip of the run, or the store's answer.
enum class TrialApplyOutcome {
  Waiting,  // the pause before its application
  Skipped,  // its box was not checked
  // The application's answer, as ClassifyApplyReply reads it.
  Succeeded,
  Repeated,
  NotLoggedIn,
  TooFast,
  Failed,
};

// The texts of the answers. The answer a reply stands for is the first of these whose marker the
// reply holds, in this order.
inline constexpr char kApplySucceeded[] = "申请成功";
inline constexpr char kApplyRepeated[] = "重复申请";
inline constexpr char kApplyNotLoggedIn[] = "未登陆";
inline constexpr char kApplyTooFast[] = "频繁操作";
inline constexpr char kApplyFailed[] = "申请失败";
TrialApplyOutcome ClassifyApplyReply(std::string_view reply);

// An application's answer, and what kind of reply it came in. A throttled reply (the store's own
// "操作不要太快哦" among them) reads TooFast, and counts as no application.
struct TrialApplication {
  TrialApplyOutcome outcome = TrialApplyOutcome::Failed;
  ReplyKind kind = ReplyKind::Failed;
};

// Follows the offer's shop, then applies for the trial with the session; returns the answer. Both,
// like the product follow, are sent at most once: one that got no reply counts as failed. When the
// store throttles the shop follow, the application is not sent: it would only meet the same limit.
TrialApplication ApplyTrial(StoreSession& session, std::string_view activityId, std::string_view shopId);
// Adds the product to the account's followed products; what it says is not looked at, only whether
// the store throttled it.
ReplyKind FollowProduct(StoreSession& session, std::string_view skuId);

// The web pages of an offer and of its product, and the two trial pages of the store, for the
// browser: over https, as the store serves them.
std::string TrialPageUrl(const HostRoles& hosts, std::string_view activityId);
std::string ProductPageUrl(const HostRoles& hosts, std::string_view skuId);
std::string TrialCenterUrl(const HostRoles& hosts);
std::string MyTrialsUrl(const HostRoles& hosts);

}  // namespace ravo
