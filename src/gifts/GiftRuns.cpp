#include "gifts/GiftRuns.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "data/Random.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "gifts/GiftApi.h"
#include "publisher/PublisherService.h"
#include "records/RecordStores.h"
#include "session/PassLedger.h"
#include "session/StoreSession.h"

namespace ravo {
namespace {

// The current moment as the list's time column and the records write it. Writing a moment looks up
// the locale's names, which costs more than a query to the store, so a text is made once per second.
class MomentText {
 public:
  const std::string& Now() {
    const Moment now = CurrentMoment();
    if (!(now == last_) || text_.empty()) {
      last_ = now;
      text_ = DateTimeText(now, 1, 0);
    }
    return text_;
  }

 private:
  Moment last_;
  std::string text_;
};

// Asks for the shop's package until the store stops throttling the query, a GET that is safe to
// ask again. Nothing when the pacing stopped the pass first, or a stop cut its pause short.
std::optional<ShopGiftQuery> QueryPaced(StoreSession& session, GiftTokenEngine& tokens, const std::string& shopId,
                                        Pacing& pacing, const StopToken& stop) {
  for (;;) {
    ShopGiftQuery query = QueryShopGift(session, shopId, &tokens);
    const Pacing::Step step = pacing.After(query.kind, stop);
    if (query.kind != ReplyKind::Throttled) return query;
    if (step == Pacing::Step::Stop || stop.Stopped()) return std::nullopt;
  }
}

// A shop as the pass leaves it: its row (none when its query never got an answer), and whether a
// draw went out and what kind of reply it got, for the pacing once the row is shown.
struct HandledShop {
  std::optional<GiftRow> row;
  std::optional<ReplyKind> draw;
};

// Queries one shop, claims its package when it qualifies and reports every found package.
HandledShop HandleShop(StoreSession& session, GiftTokenEngine& tokens, const std::string& shopId, bool beansOnly,
                       Pacing& pacing, const StopToken& stop) {
  std::optional<ShopGiftQuery> asked = QueryPaced(session, tokens, shopId, pacing, stop);
  if (!asked) return {};
  ShopGiftQuery& query = *asked;
  HandledShop handled;
  GiftRow& row = handled.row.emplace();
  row.shopId = shopId;
  row.answered = query.kind == ReplyKind::Answered;
  switch (query.answer) {
    case ShopGiftAnswer::NoGift:
      row.outcome = GiftOutcome::NoGift;
      break;
    case ShopGiftAnswer::InfoFailed:
      row.outcome = GiftOutcome::InfoFailed;
      break;
    case ShopGiftAnswer::Package: {
      ShopGift& gift = query.gift;
      if (beansOnly && !gift.hasBeans) {
        row.outcome = GiftOutcome::NoBeansSkipped;
      } else {
        // Never sent twice: a throttled draw is a failed one.
        const GiftDraw draw = DrawShopGift(session, shopId, gift.activityId, gift.shopToken);
        row.outcome = draw.result == GiftDrawResult::Drawn ? GiftOutcome::Drawn : GiftOutcome::DrawFailed;
        handled.draw = draw.kind;
      }
      PublisherAdd(session.Hosts(), 0, shopId, gift.description, stop.Cancel());
      row.package = std::move(gift.description);
      row.beans = gift.beans;
      row.coupons = gift.coupons;
      break;
    }
    case ShopGiftAnswer::NoList:
      row.outcome = GiftOutcome::QueryError;
      break;
  }
  return handled;
}

GiftRow ListRow(const std::string& shopId, GiftOutcome outcome) {
  GiftRow row;
  row.shopId = shopId;
  row.outcome = outcome;
  return row;
}

bool WantsInterval(const GiftRunSettings& s) { return s.intervalOn && s.intervalFrom > 0; }

// The optional pause after each shop, whatever its result: a whole number of seconds drawn from the
// interval, whose end counts as its start when it is smaller. A stop request does not cut it short.
void IntervalWait(const GiftRunSettings& s, const StopToken& stop) {
  if (!WantsInterval(s)) return;
  const int to = std::max(s.intervalTo, s.intervalFrom);
  const std::int64_t seconds = TextToInt(RandomNumberText(s.intervalFrom, to));
  stop.Pause(std::chrono::milliseconds(PaceMilliseconds(seconds, kPaceSeconds)));
}

bool ShopRecordsOpen(const RecordStores* records) { return records != nullptr && records->ShopStoreOpen(); }

// The ledger's rows of the exhaustive pass's gifts, written by a thread of their own: the pass goes
// on to its next shop while the disk confirms a commit, and the gifts drawn within a few moments of
// each other share one commit (each commit is a wait for the disk; one per gift cost a fast pass a
// twentieth of its time). A crash can so lose the gifts of the last moments before it, never one
// the ledger already holds. Finish returns once every gift handed over is committed (or its write
// failed), before the pass reports its end. The thread starts with the first gift: most passes draw
// none.
class GiftLedgerWriter {
 public:
  static constexpr std::chrono::milliseconds kGiftLedgerLinger{20};

  explicit GiftLedgerWriter(RecordStores* records) : records_(records) {}
  ~GiftLedgerWriter() { Finish(); }
  GiftLedgerWriter(const GiftLedgerWriter&) = delete;
  GiftLedgerWriter& operator=(const GiftLedgerWriter&) = delete;

  void Add(GiftEntry gift) {
    if (records_ == nullptr) return;
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(gift));
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { Write(); });
      } catch (const std::system_error&) {
        // No thread to be had: the gift is written here, as the pass waits for it.
        records_->RecordGifts(queue_);
        queue_.clear();
        return;
      }
    }
    wake_.notify_one();
  }

  void Finish() {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
      wake_.notify_one();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Write() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !queue_.empty() || finishing_; });
      if (queue_.empty()) return;
      // The gifts of the next moments join this commit; the pass's end does not wait for them.
      wake_.wait_for(lock, kGiftLedgerLinger, [this] { return finishing_; });
      std::vector<GiftEntry> batch;
      batch.swap(queue_);
      lock.unlock();
      // A closed store writes nothing; a failed write leaves the pass as it is.
      records_->RecordGifts(batch);
      lock.lock();
    }
  }

  RecordStores* records_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<GiftEntry> queue_;
  bool finishing_ = false;
  std::thread thread_;
};

// What a gift pass tells the ledger of itself: its shops counted by how they ended, and at its end
// the pass with its counts and beans. A write that fails is let go: the ledger is a record of the
// pass, not the pass.
class GiftPassLedger {
 public:
  GiftPassLedger(RecordStores* records, LedgerPassKind kind) : ledger_(records, kind), entry_(ledger_.Entry()) {}

  void Count(const GiftRow& row) {
    switch (row.outcome) {
      case GiftOutcome::Drawn:
        ++entry_.gained;
        // The amounts are the store's text: a sum past the type's range stays at its end.
        if (__builtin_add_overflow(entry_.beans, row.beans, &entry_.beans))
          entry_.beans = row.beans > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
        break;
      case GiftOutcome::NoGift:
        ++entry_.empty;
        break;
      case GiftOutcome::CollectedBefore:
      case GiftOutcome::NoBeansSkipped:
        ++entry_.skipped;
        break;
      case GiftOutcome::InfoFailed:
      case GiftOutcome::QueryError:
      case GiftOutcome::DrawFailed:
        ++entry_.failed;
        break;
      case GiftOutcome::Working:
      case GiftOutcome::Throttled:
        break;
    }
  }

  // The pass's end as the ledger keeps it, with its closing message as the reason.
  GiftPassEnd End(GiftPassEnd end, const StoreSession& session) {
    ledger_.Write(end.throttled.has_value(), end.stopped, session, end.message);
    return end;
  }

 private:
  PassLedger ledger_;
  PassEntry& entry_;
};

// The ledger's row of a drawn shop's gift.
std::optional<GiftEntry> GiftOf(const GiftRow& row, GiftSource source, const std::string& at) {
  if (row.outcome != GiftOutcome::Drawn) return std::nullopt;
  // The drawn package followed the shop: the ledger keeps that with the gift, so that an unfollow
  // of the program's own follows undoes it.
  return GiftEntry{.shopId = TextToInt(row.shopId), .beans = row.beans, .coupons = row.coupons, .at = at,
                   .source = source, .followedShop = true};
}

}  // namespace

GiftRowTexts GiftTexts(const GiftRow& row) {
  switch (row.outcome) {
    case GiftOutcome::Working:
      return {std::nullopt, "正在领取"};
    case GiftOutcome::CollectedBefore:
      return {"该账号领过此店铺", "重复跳过"};
    case GiftOutcome::NoGift:
      return {"店铺未开通礼包", "无礼包"};
    case GiftOutcome::InfoFailed:
      return {"礼包信息获取失败", "无礼包"};
    case GiftOutcome::QueryError:
      return {"店铺查询错误", "无礼包"};
    case GiftOutcome::NoBeansSkipped:
      return {row.package, "无京豆跳过"};
    case GiftOutcome::Drawn:
      return {row.package, "领取成功"};
    case GiftOutcome::DrawFailed:
      return {row.package, "领取失败"};
    case GiftOutcome::Throttled:
      return {"京东暂时限制了请求", "未领取"};
  }
  return {std::nullopt, std::string()};
}

bool GiftSettled(const GiftRow& row) {
  switch (row.outcome) {
    case GiftOutcome::Drawn:
      return true;
    case GiftOutcome::NoGift:
    case GiftOutcome::NoBeansSkipped:
      return row.answered;
    default:
      return false;
  }
}

GiftPassEnd GiftListPass(StoreSession& session, const GiftRunInput& input, const StopToken& stop,
                         RunSink<GiftRow>& sink) {
  const GiftSettingsSnapshot& form = *input.settings;
  GiftProgress& progress = *input.progress;
  progress.lastMode = 1;
  const int rows = static_cast<int>(input.shopIds.size());
  if (rows < 1) return {.stopped = false, .message = kGiftListEmpty, .throttled = std::nullopt};
  if (input.startRow > 0) progress.ResumeAt(input.startRow, stop);
  // The list as it is now, not as the pass started: an import or a clear meanwhile has changed it.
  const auto wrapped = [&form](int row) { return row >= form.Get().listRows ? 1 : row; };

  RecordStores* records = input.records;
  GiftPassLedger ledger(records, LedgerPassKind::Gifts);
  // One engine for the token of every shop of the pass; starting one per shop would cost more than
  // the store's answer.
  GiftTokenEngine tokens;
  Pacing pacing(input.pauses);
  MomentText clock;
  const int first = progress.ResumeRow();
  int next = 1;
  int done = 0;
  for (int i = first; i <= rows; ++i) {
    if (stop.Stopped()) {
      next = i;
      break;
    }
    // The row is claimed before it is worked on, so a pass started while this one finishes it after
    // a stop goes on from the row after it.
    progress.ResumeAt(wrapped(i + 1), stop);
    const int row = i - 1;
    const std::string& shopId = input.shopIds[static_cast<size_t>(row)];
    if (ShopRecordsOpen(records) && records->HasShop(TextToInt(shopId))) {
      ledger.Count(ListRow(shopId, GiftOutcome::CollectedBefore));
      sink.RowChanged(row, ListRow(shopId, GiftOutcome::CollectedBefore));
      ++done;
      continue;
    }
    sink.RowChanged(row, ListRow(shopId, GiftOutcome::Working));
    HandledShop handled = HandleShop(session, tokens, shopId, form.Get().beansOnly, pacing, stop);
    if (!handled.row) {
      // Not done: the next pass asks for this shop again.
      sink.RowChanged(row, ListRow(shopId, GiftOutcome::Throttled));
      next = i;
      break;
    }
    // A record says what happened: a shop is recorded only once the store has settled it, so a
    // package that could not be read or drawn is tried again by the next pass.
    const bool settled = GiftSettled(*handled.row);
    ledger.Count(*handled.row);
    // A collected shop's record and its gift's go to the disk together, in the one commit the
    // shop's record costs anyway.
    const std::optional<GiftEntry> gift = GiftOf(*handled.row, GiftSource::GiftList, clock.Now());
    sink.RowChanged(row, std::move(*handled.row));
    if (settled && ShopRecordsOpen(records)) {
      if (gift)
        records->AddShopWithGift(TextToInt(shopId), clock.Now(), *gift);
      else
        records->AddShop(TextToInt(shopId), clock.Now());
    }
    ++done;
    if (handled.draw && pacing.After(*handled.draw, stop, Pacing::Request::Change) == Pacing::Step::Stop) {
      next = i + 1;
      break;
    }
    IntervalWait(form.Get(), stop);
  }
  const bool halted = pacing.Halted();
  const bool stopped = halted || stop.Stopped();
  // A pass the store stopped goes on from the first shop it did not finish, the last one too.
  const int resume = !stopped ? 1 : halted ? (next > form.Get().listRows ? 1 : next) : wrapped(next);
  progress.ResumeAt(resume, stop);

  // Offered also after a stopped pass.
  if (form.Get().shutdownWanted) sink.OfferShutdown();
  if (halted) {
    const ThrottleHalt halt = pacing.Halt(done, rows - first + 1);
    return ledger.End({true, ThrottleHaltMessage(halt), halt}, session);
  }
  return ledger.End({.stopped = stopped, .message = kGiftPassDone, .throttled = std::nullopt}, session);
}

GiftPassEnd GiftExhaustivePass(StoreSession& session, const GiftRunInput& input, const StopToken& stop,
                               GiftRunSink& sink) {
  const GiftSettingsSnapshot& form = *input.settings;
  input.progress->lastMode = 2;
  std::int64_t id = form.Get().exhaustiveStartId;
  GiftTokenEngine tokens;
  Pacing pacing(input.pauses);
  MomentText clock;
  GiftPassLedger ledger(input.records, LedgerPassKind::Probe);
  GiftLedgerWriter gifts(input.records);
  std::int64_t done = 0;
  // The count is read afresh for every shop, so a change during the pass moves its end.
  for (; done < form.Get().exhaustiveCount && !stop.Stopped(); ++done, ++id) {
    const std::string shopId = std::to_string(id);
    HandledShop handled = HandleShop(session, tokens, shopId, form.Get().beansOnly, pacing, stop);
    // Not probed: the next pass starts at this id.
    if (!handled.row) break;
    GiftRow& result = *handled.row;
    result.time = clock.Now();
    ledger.Count(result);
    if (std::optional<GiftEntry> gift = GiftOf(result, GiftSource::Probe, result.time)) gifts.Add(std::move(*gift));
    sink.RowAdded(std::move(result));
    if (handled.draw && pacing.After(*handled.draw, stop, Pacing::Request::Change) == Pacing::Step::Stop) {
      ++done;
      ++id;
      break;
    }
    const GiftRunSettings settings = form.Get();
    // Rows found so far are shown before a pause rather than after it.
    if (WantsInterval(settings)) sink.ShowRowsNow();
    IntervalWait(settings, stop);
  }
  // The first id not yet probed, so that the next pass goes on from there.
  sink.NextStartId(id);
  // Every gift is in the ledger before the pass is.
  gifts.Finish();
  if (pacing.Halted()) {
    const auto count = [](std::int64_t n) { return static_cast<int>(std::min<std::int64_t>(n, INT32_MAX)); };
    const ThrottleHalt halt = pacing.Halt(count(done), count(std::max(done, form.Get().exhaustiveCount)));
    return ledger.End({true, ThrottleHaltMessage(halt), halt}, session);
  }
  return ledger.End({.stopped = stop.Stopped(), .message = kGiftPassDone, .throttled = std::nullopt}, session);
}

void GiftRun(StoreSession& session, const GiftRunInput& input, const StopToken& stop, GiftRunSink& sink) {
  // The modes are read one after the other: switching to exhaustive mode during a list pass makes
  // the same run go on with an exhaustive pass.
  std::optional<GiftPassEnd> last;
  if (input.settings->Get().listMode) last = GiftListPass(session, input, stop, sink);
  // A store that throttles the list pass would throttle the next one as well.
  if (input.settings->Get().exhaustiveMode && !(last && last->throttled)) {
    if (last && !last->message.empty()) sink.Message({last->message});
    last = GiftExhaustivePass(session, input, stop, sink);
  }
  RunOutcome outcome;
  outcome.end = last && last->stopped ? RunOutcome::End::Stopped : RunOutcome::End::Completed;
  // The closing message of the pass that ran last: the window shows it before it lets go of the run.
  outcome.message = last ? last->message : std::string();
  if (last) outcome.throttled = last->throttled;
  sink.Finished(std::move(outcome));
}

}  // namespace ravo
