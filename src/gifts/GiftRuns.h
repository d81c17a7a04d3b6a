#pragma once
// The gift passes: the list pass over imported shops and the exhaustive pass over consecutive shop
// ids, and the gift run that makes one or both of them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "session/Pacing.h"
#include "session/RunControl.h"

namespace ravo {

class RecordStores;
class StoreSession;

// What a gift pass reads of the form while it goes. The form keeps it current, and a pass reads it
// afresh for every shop without waiting for the window.
struct GiftRunSettings {
  bool beansOnly = true;
  bool intervalOn = false;
  int intervalFrom = 0;
  int intervalTo = 0;
  // 编辑框_穷举开始ID, read when the exhaustive pass starts; 编辑框_穷举数量, read before every shop.
  std::int64_t exhaustiveStartId = 0;
  std::int64_t exhaustiveCount = 0;
  // The mode switch: a pass reads it when it starts, so a switch to exhaustive mode during a list
  // pass makes the same run go on with an exhaustive pass.
  bool listMode = true;
  bool exhaustiveMode = false;
  // "完成任务后自动关机" of the main window: read when a list pass ends.
  bool shutdownWanted = false;
  // The gift list's row count now (an import or a clear during a pass changes it).
  int listRows = 0;
};

using GiftSettingsSnapshot = LiveValue<GiftRunSettings>;

// Where the gift list stands between runs: the 1-based row the next list pass starts at, and which
// pass ran last (0 none yet, 1 a list pass, 2 an exhaustive pass). Shared by the gift tab and its
// runs.
struct GiftProgress {
  std::atomic<int> resumeRow{1};
  std::atomic<int> lastMode{0};

  // A run's write of the resume row, dropped once a later run has started: a stopped pass may still
  // be finishing its row then, and the row the new pass started from is the new pass's to move. The
  // check and the write are one step against a pass reading the row at its start.
  void ResumeAt(int row, const StopToken& run) {
    std::lock_guard lock(mutex_);
    if (!run.Superseded()) resumeRow = row;
  }
  int ResumeRow() const {
    std::lock_guard lock(mutex_);
    return resumeRow;
  }

 private:
  mutable std::mutex mutex_;
};

// What a gift run is given besides its session.
struct GiftRunInput {
  // The shop ids of the gift list in list order, as the run started; the list pass works through
  // them (the list's row count is their count).
  std::vector<std::string> shopIds;
  // The value of 编辑框_初始ID when "指定初始领取ID" is checked, else 0. A value above 0 wins over
  // the resume row.
  int startRow = 0;
  // The form as it is now. Never null.
  std::shared_ptr<const GiftSettingsSnapshot> settings;
  // Where the list stands between runs. Never null.
  std::shared_ptr<GiftProgress> progress;
  // The account's records of collected shops, consulted and extended only while open; may be null.
  // It outlives the run.
  RecordStores* records = nullptr;
  // What the pauses for a throttling store wait on; null is SystemPauses(). It outlives the run.
  PauseClock* pauses = nullptr;
};

// How a shop of a gift pass stands.
enum class GiftOutcome {
  Working,          // being worked on (list pass only)
  CollectedBefore,  // the account's records hold it: not asked again
  NoGift,           // the shop offers no package
  InfoFailed,       // the package could not be read
  QueryError,       // the store's reply said nothing of a package, or there was none
  NoBeansSkipped,   // a package without beans in a beans-only pass
  Drawn,
  DrawFailed,
  // The store throttled its query until the pass stopped: nothing is known of the shop.
  Throttled,
};

// A row of the gift list as a pass reports it: the shop id (column 1), how it stands, with the
// package's contents when there is one, and the moment (column 4).
struct GiftRow {
  std::string shopId;
  GiftOutcome outcome = GiftOutcome::Working;
  // The package's description, its beans and its coupons; for NoBeansSkipped, Drawn and DrawFailed.
  std::string package;
  std::int64_t beans = 0;
  int coupons = 0;
  // The store answered the query (a failed request did not).
  bool answered = false;
  // "" for a row of the list pass, whose time column stays as it is.
  std::string time;
};

// The texts of a row's description and status columns; no description for a row being worked on,
// whose description stays as it is.
struct GiftRowTexts {
  std::optional<std::string> description;
  std::string status;
};
GiftRowTexts GiftTexts(const GiftRow& row);

// Whether the row's shop is settled for the account, so that it is recorded: its package was
// collected, or the store said it has none, or none with beans for a beans-only pass. A failed read
// of the package, a failed draw and a query without an answer settle nothing, and the next pass
// tries the shop again.
bool GiftSettled(const GiftRow& row);

// The texts a pass ends with.
inline constexpr char kGiftListEmpty[] = "请先获取数据再进行领取操作";
inline constexpr char kGiftPassDone[] = "领取完毕，请刷新京豆数据";

// The events of a gift run: its rows, and two of its own.
class GiftRunSink : public RunSink<GiftRow> {
 public:
  // The run is about to pause between shops: rows held back for a batch are to be shown now.
  virtual void ShowRowsNow() = 0;
  // The exhaustive pass has ended: `id` is the first shop id it has not probed, where the next
  // exhaustive pass starts.
  virtual void NextStartId(std::int64_t id) = 0;
};

// How a pass ended: whether a stop ended it early, and the message it closes with ("" none).
struct GiftPassEnd {
  bool stopped = false;
  std::string message;
  // Set when the store's throttling stopped it: the shops it finished of those it set out to do.
  std::optional<ThrottleHalt> throttled;
};

// The list pass: from the resume row (or the start row) to the last shop, each row reported with
// RowChanged, first Working, then its outcome. A shop the open records hold is skipped as
// CollectedBefore. A shop is recorded only when GiftSettled says so.
// A stop leaves the resume row at the first row not handled, unless that is the last row. When the
// person wants it, the automatic shutdown is offered at the end, also after a stop. An empty list
// ends at once with kGiftListEmpty, without the offer.
// A throttled query is asked again for the same shop after the pacing's pause; a throttled draw is
// never sent again: it counts as DrawFailed. Once the pacing stops the pass, the shop whose query
// it was asking reads Throttled, is neither recorded nor counted as done, and the resume row stays
// on it (also when it is the last row); the pass closes with ThrottleHaltMessage.
GiftPassEnd GiftListPass(StoreSession& session, const GiftRunInput& input, const StopToken& stop,
                         RunSink<GiftRow>& sink);

// The exhaustive pass: shop ids from the start id on, as many as the count says (read afresh before
// every shop), each reported with RowAdded; then NextStartId with the first id not probed. It is
// paced as the list pass is; a shop whose query the pacing stopped gets no row, and the next start
// id is its own.
GiftPassEnd GiftExhaustivePass(StoreSession& session, const GiftRunInput& input, const StopToken& stop,
                               GiftRunSink& sink);

// The gift run: a list pass when list mode is chosen, then an exhaustive pass when exhaustive mode
// is chosen by then. Each pass closes with its message: that of the last pass comes with Finished,
// an earlier one as a Message before the next pass starts. A list pass the store's throttling
// stopped ends the run there, with RunOutcome::throttled set.
void GiftRun(StoreSession& session, const GiftRunInput& input, const StopToken& stop, GiftRunSink& sink);

}  // namespace ravo
