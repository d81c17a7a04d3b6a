#pragma once
// The account's local records: the shops whose gift package it has collected ("jdshop") and the
// trials it has applied for ("jdtry"). Both live in one SQLite file next to the settings file, kept
// apart per account, and are open from a completed login until logout or closing. Every record is
// committed when it is added, so a crash loses nothing already recorded.
//
// Safe to use from any thread: a worker run consults and extends the records while the window
// thread may clear them.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace ravo {

// The records file's name, beside the settings file.
inline constexpr char kRecordsFileName[] = "records.sqlite";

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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ravo
