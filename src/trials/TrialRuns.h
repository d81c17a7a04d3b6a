#pragma once
// The runs of the trial page: fetching the store's offers into the list, applying for the checked
// ones at the chosen interval, and the single application of the list's popup menu.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/HostRoles.h"
#include "session/Pacing.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "trials/TrialApi.h"

namespace ravo {

class RecordStores;

// --- The fetch ---------------------------------------------------------------------------------

// The price lookup and range of "是否显示商品价格", in whole yuan.
struct TrialPriceSettings {
  bool pricesOn = false;
  std::int64_t low = 0;
  std::int64_t high = 0;
};

struct TrialFetchInput {
  // The chosen type's item value, sent as the list's activity type.
  std::string activityType;
  // TrialCategoryIds of the boxes.
  std::string categoryIds;
  // Read before each offer; null reads as prices off.
  std::shared_ptr<const LiveValue<TrialPriceSettings>> prices;
};

// One offer for the list: what the store says of it and the price shown for it.
struct TrialListing {
  TrialOffer offer;
  std::string price;  // whole yuan, or kNoPrice when prices are off or the lookup failed
};

inline constexpr char kNoPrice[] = "无";

// The list page for the page count, then every page from the first again, each offer's details and,
// with prices on, its price. Reports one RowAdded per complete offer the price range keeps. Stops
// before the next page or offer once `stop` says so; the outcome carries no message of its own.
void TrialFetchRun(const HostRoles& hosts, const TrialFetchInput& input, const StopToken& stop,
                   RunSink<TrialListing>& sink);

// --- The application run -----------------------------------------------------------------------

// What the application run reads of the form before each row, and once after the last.
struct TrialApplySettings {
  // The integer value of the interval box; the wait before a row when the interval is not random.
  std::int64_t intervalSeconds = 0;
  bool randomInterval = false;
  // "申请成功后商品添加关注".
  bool followProduct = false;
  // "完成任务后自动关机", read after the last row.
  bool shutdownWanted = false;
};

struct TrialApplyItem {
  TrialOffer offer;
  bool checked = false;
};

struct TrialApplyInput {
  // The list's offers in list order, with their check boxes as they stood at the start.
  std::vector<TrialApplyItem> items;
  // Null reads as the defaults.
  std::shared_ptr<const LiveValue<TrialApplySettings>> settings;
  // The account's records; a trial applied for goes in while they are open. May be null.
  RecordStores* records = nullptr;
  // What the pauses for a throttling store wait on; null is SystemPauses(). It outlives the run.
  PauseClock* pauses = nullptr;
};

// A row's new status.
struct TrialStatusRow {
  TrialApplyOutcome outcome = TrialApplyOutcome::Failed;
  // The seconds of the pause, for Waiting.
  std::int64_t waitSeconds = 0;
};

// The status column's text of a row.
std::string TrialStatusText(const TrialStatusRow& row);

inline constexpr char kTrialWaiting[] = "等待申请";  // the status of a row as it is added
inline constexpr char kTrialNothingFetched[] = "请先获取试用商品再进行申请操作";
inline constexpr char kTrialShutdownWithNothingApplied[] = "你一个都没选就申请了，还敢点自动关机，你是真的皮";
inline constexpr int kMinTrialIntervalSeconds = 5;
inline constexpr int kMaxRandomTrialIntervalSeconds = 10;

// Goes down the items in order: an unchecked one becomes Skipped; before each other one but
// the list's first it shows the wait and pauses; then it applies (ApplyForOffer), follows the
// product after a success when wanted, and reports the status. An empty list ends at once with
// kTrialNothingFetched as the closing message. After the rows, also after a stop, a wanted shutdown
// is offered, or refused with kTrialShutdownWithNothingApplied when nothing was applied for.
// An application or a product follow the store throttles is never sent again: the row reads
// TooFast and is not recorded, and the pacing pauses before the next row. Once it stops the run,
// the run closes with ThrottleHaltMessage (applications made of the checked rows) and
// RunOutcome::throttled.
void TrialApplyRun(StoreSession& session, const TrialApplyInput& input, const StopToken& stop,
                   RunSink<TrialStatusRow>& sink);

// Follows the offer's shop and applies for the trial; an answer that counts as applied for
// (Succeeded, Repeated) is recorded, and so is the shop's follow, as one the program made. On the
// caller's thread: a worker's.
TrialApplication ApplyForOffer(StoreSession& session, const TrialOffer& offer, RecordStores* records);

}  // namespace ravo
