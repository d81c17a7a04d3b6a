#pragma once
// The account's local records: the shops whose gift package it has collected ("jdshop") and the
// trials it has applied for ("jdtry"), and a ledger of what the passes gained: every gift collected,
// every pass, every trial application with its answer, every bean balance seen and every shop the
// program followed, with totals per day kept as they are written so that a year's history costs its
// days, not its rows. All live in one SQLite file next to the settings file, kept
// apart per account, and are open from a completed login until logout or closing. Every record is
// committed when it is added, so a crash loses nothing already recorded.
//
// Safe to use from any thread: a worker run consults and extends the records while the window
// thread may clear them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ravo {

// The records file's name, beside the settings file.
inline constexpr char kRecordsFileName[] = "records.sqlite";

// Moments are local times as DateTimeText gives them ("2027-01-04 09:30:00"); a moment's first ten
// characters are its day, the unit of the totals.
enum class GiftSource { GiftList, Probe, SignInReward };
enum class LedgerPassKind { Gifts, Probe, SignIn, Trials, Unfollow };
enum class LedgerPassEnd { Completed, Stopped, Failed, LoginEnded, Throttled };

struct GiftEntry {
  std::int64_t shopId = 0;
  std::int64_t beans = 0;
  std::int64_t coupons = 0;
  std::string at;
  GiftSource source = GiftSource::GiftList;
  // The draw that gave it followed the shop: the follow (FollowReason::GiftDraw) is kept with the
  // gift, in its commit, rather than costing a wait for the disk of its own.
  bool followedShop = false;
};

struct PassEntry {
  LedgerPassKind kind = LedgerPassKind::Gifts;
  std::string startedAt;  // the pass counts on the day it started
  std::string endedAt;
  std::int64_t gained = 0;   // items that gave something
  std::int64_t empty = 0;    // items with nothing to give
  std::int64_t skipped = 0;  // items already done or left out
  std::int64_t failed = 0;
  std::int64_t beans = 0;
  LedgerPassEnd end = LedgerPassEnd::Completed;
  std::string why;  // the stop's reason in words; kept to its first kLedgerTextLimit bytes
};

// Why the program followed a shop: a follow gift's draw follows it, and so does every trial
// application, before it is sent.
enum class FollowReason { GiftDraw, TrialApplication };

// A follow the program sent; the shop id is the one the store's follow list names the shop by.
struct FollowEntry {
  std::int64_t shopId = 0;
  std::string at;
  FollowReason why = FollowReason::GiftDraw;
};

struct ApplicationEntry {
  std::int64_t trialId = 0;
  std::string at;
  bool accepted = false;
  std::string answer;  // the store's answer; kept to its first kLedgerTextLimit bytes
};

// The longest text of the store's or a pass's that the ledger keeps.
inline constexpr std::size_t kLedgerTextLimit = 256;

// One day's totals for an account; a day with nothing written has no entry.
struct DayTotals {
  std::string day;  // "2027-01-04"
  std::int64_t gifts = 0;
  std::int64_t coupons = 0;
  std::int64_t giftListBeans = 0;
  std::int64_t probeBeans = 0;
  std::int64_t signInBeans = 0;
  std::int64_t passes = 0;
  std::int64_t passBeans = 0;
  std::int64_t applications = 0;
  std::int64_t accepted = 0;
  // The last balance seen that day, when one was.
  bool hasBalance = false;
  std::int64_t balance = 0;
  std::string balanceAt;
};

class RecordStores {
 public:
  enum class OpenStatus {
    Opened,
    // The file was not a readable database; it was renamed to `setAside` and a new one started.
    Recreated,
    // Neither the file nor a new one could be opened; both stores stay closed. A file that could
    // not be read (no permission, a lock held elsewhere, a newer layout) is left as it is.
    Failed,
  };
  struct OpenOutcome {
    OpenStatus status = OpenStatus::Failed;
    std::filesystem::path setAside;
    // Why the stores stay closed, for a message (UTF-8, e.g. "没有读写权限"); empty when they opened.
    std::string problem;
  };

  RecordStores();
  ~RecordStores();
  RecordStores(const RecordStores&) = delete;
  RecordStores& operator=(const RecordStores&) = delete;

  // Opens both stores for `account` (closing any earlier account's first). A new file is created
  // readable by its owner alone, as SQLite's own companions of it then are.
  OpenOutcome Open(const std::filesystem::path& file, const std::string& account);
  // Closes both stores.
  void Close();

  bool ShopStoreOpen() const;
  bool TrialStoreOpen() const;

  // "jdshop". False when the store is closed.
  bool HasShop(std::int64_t shopId) const;
  // Adds a record with the next running number; `collectedAt` is the moment as DateTimeText gives it.
  bool AddShop(std::int64_t shopId, const std::string& collectedAt);
  bool ClearShops();

  // "jdtry". AddTrial adds nothing when the trial is already recorded (and still returns true).
  bool HasTrial(std::int64_t trialId) const;
  bool AddTrial(std::int64_t trialId);
  bool ClearTrials();

  // The ledger. Each write is one committed transaction with its day's totals; it is refused
  // (false) when the store is closed or a moment is not a dated one. Clearing shops or trials
  // leaves the ledger: it is the history of what happened.
  bool RecordGift(const GiftEntry& gift);
  bool RecordPass(const PassEntry& pass);
  bool RecordApplication(const ApplicationEntry& application);
  bool RecordBalance(std::int64_t balance, const std::string& at);

  enum class ReadStatus { Read, Closed, Failed };
  struct DaysOutcome {
    ReadStatus status = ReadStatus::Closed;
    std::vector<DayTotals> days;  // ascending by day
  };
  // The account's totals for the days `fromDay` to `toDay` ("YYYY-MM-DD"), both included.
  DaysOutcome ReadDays(const std::string& fromDay, const std::string& toDay) const;

  // Opens an existing file of the current layout for `account` as it is, to read its ledger: nothing
  // is made, and the file is not checked whole first, so that reading a few days costs those days
  // whatever the file holds. Any other file (none there: Failed) goes through Open.
  OpenOutcome OpenToRead(const std::filesystem::path& file, const std::string& account);

  // The follows the program made, kept until the shop is unfollowed, so that an unfollow can leave
  // the person's own favourites alone. A shop the person follows again by hand after the program did
  // reads as the program's: the store does not say who followed. RecordFollow is refused like the
  // other ledger writes; a shop id that is not positive names no shop and is refused too.
  bool RecordFollow(const FollowEntry& follow);
  struct FollowsOutcome {
    ReadStatus status = ReadStatus::Closed;
    std::vector<std::int64_t> shopIds;  // each once, ascending
  };
  FollowsOutcome FollowedShops() const;
  // Forgets every follow of these shops, in one transaction; false (nothing forgotten) when the
  // store is closed or the write failed.
  bool ForgetFollows(const std::vector<std::int64_t>& shopIds);

  // Writes that share one commit (and so one wait for the disk): the gifts together, or a shop's
  // record with the gift it gave, each with its day's totals. All or nothing; false as above.
  bool RecordGifts(const std::vector<GiftEntry>& gifts);
  bool AddShopWithGift(std::int64_t shopId, const std::string& collectedAt, const GiftEntry& gift);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ravo
