// The "already collected?" check of the gift run through the record stores, against a bare prepared
// SQLite statement doing the same lookup on the same file.
#include "Bench.h"

#include "records/RecordStores.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr int kOtherAccountRecords = 5000;
constexpr int kLookups = 20000;
const std::string kAccount = "jd_4f1c2a9b";

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "record_lookup: %s\n", what);
    std::exit(1);
  }
}

// Writes the records in one transaction; adding them one commit at a time through the store would
// time the disk, not the lookups.
void Fill(const std::filesystem::path& file, const std::vector<std::int64_t>& stored) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open to fill");
  sqlite3_stmt* insert = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO jdshop (account, seq, shopid, collected_at) VALUES (?1, ?2, ?3, ?4)",
                           -1, &insert, nullptr) == SQLITE_OK,
        "prepare insert");
  Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
  auto add = [&](const std::string& account, int seq, std::int64_t shop) {
    sqlite3_bind_text(insert, 1, account.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(insert, 2, seq);
    sqlite3_bind_int64(insert, 3, shop);
    sqlite3_bind_text(insert, 4, "2026-12-14 18:00:00", -1, SQLITE_STATIC);
    Check(sqlite3_step(insert) == SQLITE_DONE, "insert");
    sqlite3_reset(insert);
  };
  for (int i = 0; i < kRecords; ++i) add(kAccount, i + 1, stored[i]);
  for (int i = 0; i < kOtherAccountRecords; ++i) add("jd_other", i + 1, stored[i] + 1);
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  sqlite3_finalize(insert);
  sqlite3_close(db);
}

}  // namespace

// One HasShop with 100,000 of the account's shops stored, half of the asked ids present, over the
// same lookup through a bare prepared statement (reset, bind, step) on its own connection.
RAVO_BENCH(record_lookup_vs_sqlite) {
  ravo::test::TempDir dir;
  const auto file = dir / "records.sqlite";

  std::mt19937_64 random(20261214);
  std::uniform_int_distribution<std::int64_t> shopIds(10000, 1000099999);
  std::vector<std::int64_t> stored;
  while (stored.size() < kRecords + kLookups) stored.push_back(shopIds(random));
  std::sort(stored.begin(), stored.end());
  stored.erase(std::unique(stored.begin(), stored.end()), stored.end());
  std::shuffle(stored.begin(), stored.end(), random);
  Check(stored.size() >= kRecords + kLookups / 2, "not enough distinct ids");
  // The ids after the first kRecords are never stored: the absent half of the lookups.
  std::vector<std::int64_t> asked(stored.begin(), stored.begin() + kLookups / 2);
  asked.insert(asked.end(), stored.begin() + kRecords, stored.begin() + kRecords + kLookups / 2);
  std::shuffle(asked.begin(), asked.end(), random);

  ravo::RecordStores stores;
  Check(stores.Open(file, kAccount).status == ravo::RecordStores::OpenStatus::Opened, "open a new file");
  stores.Close();
  Fill(file, stored);
  Check(stores.Open(file, kAccount).status == ravo::RecordStores::OpenStatus::Opened, "reopen");

  sqlite3* bare = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &bare, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "open bare");
  sqlite3_stmt* lookup = nullptr;
  Check(sqlite3_prepare_v2(bare, "SELECT 1 FROM jdshop WHERE account = ? AND shopid = ?", -1, &lookup, nullptr) ==
            SQLITE_OK,
        "prepare lookup");

  int foundOurs = 0, foundBare = 0;
  auto ours = [&] {
    foundOurs = 0;
    for (std::int64_t id : asked) foundOurs += stores.HasShop(id);
    ravo::bench::Keep(&foundOurs);
  };
  auto theirs = [&] {
    foundBare = 0;
    for (std::int64_t id : asked) {
      sqlite3_reset(lookup);
      sqlite3_bind_text(lookup, 1, kAccount.data(), static_cast<int>(kAccount.size()), SQLITE_STATIC);
      sqlite3_bind_int64(lookup, 2, id);
      foundBare += sqlite3_step(lookup) == SQLITE_ROW;
    }
    sqlite3_reset(lookup);
    ravo::bench::Keep(&foundBare);
  };
  ours();
  theirs();
  Check(foundOurs == kLookups / 2 && foundBare == kLookups / 2, "lookups disagree with the stored records");

  ravo::bench::Report("record_lookup_vs_sqlite", ravo::bench::MedianRatio(15, ours, theirs));
  ravo::bench::Report("record_lookup_ns", ravo::bench::MedianSeconds(15, ours) / kLookups * 1e9);

  sqlite3_finalize(lookup);
  sqlite3_close(bare);
}
