#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "records/LedgerText.h"
#include "records/RecordStores.h"
#include "support/TempDir.h"

namespace ravo {
namespace {

using Status = RecordStores::OpenStatus;

const std::filesystem::path kVersion1File = std::filesystem::path(RAVO_RECORDS_FIXTURES) / "records-v1.sqlite";
const char* const kLedgerTables[] = {"gift", "pass", "application", "balance", "day_total", "follow"};

std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The file as another program would see it.
class Raw {
 public:
  explicit Raw(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  }
  ~Raw() { sqlite3_close_v2(db_); }

  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return {"error: " + sql};
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += '|';
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }
  std::string One(const std::string& sql) {
    auto rows = Rows(sql);
    return rows.empty() ? "" : rows.front();
  }
  void Exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

std::filesystem::path CopyOfVersion1(const test::TempDir& dir) {
  const auto file = dir / "records.sqlite";
  std::filesystem::copy_file(kVersion1File, file);
  return file;
}

TEST(Ledger, TheKeptEarlierFileIsBroughtUpInPlaceKeepingEveryRow) {
  test::TempDir dir;
  const auto file = CopyOfVersion1(dir);
  std::vector<std::string> shops, trials;
  {
    Raw raw(file);
    ASSERT_EQ(raw.One("PRAGMA user_version"), "1");
    shops = raw.Rows("SELECT * FROM jdshop ORDER BY account, seq");
    trials = raw.Rows("SELECT * FROM jdtry ORDER BY account, seq");
    ASSERT_EQ(shops.size(), 5u);
    ASSERT_EQ(trials.size(), 3u);
  }
  {
    RecordStores stores;
    ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
    EXPECT_TRUE(stores.HasShop(9007199254740993));
    EXPECT_TRUE(stores.HasTrial(880002));
    EXPECT_FALSE(stores.HasTrial(990001)) << "another account's trial";
    auto days = stores.ReadDays("2000-01-01", "2999-12-31");
    EXPECT_EQ(days.status, RecordStores::ReadStatus::Read);
    EXPECT_TRUE(days.days.empty());
  }
  std::string migrated;
  {
    Raw raw(file);
    EXPECT_EQ(raw.One("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.Rows("SELECT * FROM jdshop ORDER BY account, seq"), shops);
    EXPECT_EQ(raw.Rows("SELECT * FROM jdtry ORDER BY account, seq"), trials);
    for (const char* table : kLedgerTables)
      EXPECT_EQ(raw.One(std::string("SELECT COUNT(*) FROM ") + table), "0") << table;
  }
  migrated = ReadBytes(file);

  // Opening it again changes nothing, and the earlier records go on as before.
  RecordStores stores;
  ASSERT_EQ(stores.Open(file, "熊猫_jd").status, Status::Opened);
  stores.Close();
  EXPECT_EQ(ReadBytes(file), migrated);
  ASSERT_EQ(stores.Open(file, "熊猫_jd").status, Status::Opened);
  EXPECT_TRUE(stores.HasShop(2000077));
  EXPECT_TRUE(stores.AddShop(3000001, "2027-01-04 10:00:00"));
  stores.Close();
  Raw raw(file);
  EXPECT_EQ(raw.One("SELECT seq FROM jdshop WHERE account = '熊猫_jd' AND shopid = 3000001"), "3");
}

// The new layout goes in whole or not at all: a table in its way (as a hand-edited file might hold)
// stops it half-way, and the file must read as the earlier program left it.
TEST(Ledger, AFailedUpgradeLeavesTheFileAsItWas) {
  test::TempDir dir;
  const auto file = CopyOfVersion1(dir);
  {
    Raw raw(file);
    raw.Exec("CREATE TABLE balance (note TEXT)");
  }
  const std::string before = ReadBytes(file);
  RecordStores stores;
  auto outcome = stores.Open(file, "alice");
  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_TRUE(outcome.setAside.empty());
  EXPECT_FALSE(outcome.problem.empty());
  EXPECT_FALSE(stores.ShopStoreOpen());
  EXPECT_EQ(ReadBytes(file), before);
  Raw raw(file);
  EXPECT_EQ(raw.One("PRAGMA user_version"), "1");
  EXPECT_EQ(raw.One("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'gift'"), "0") << "the first new table stayed";
  EXPECT_EQ(raw.One("SELECT COUNT(*) FROM jdshop"), "5");
}

TEST(Ledger, UndatedMomentsAndClosedStoresAreRefusedAndLongTextsCut) {
  test::TempDir dir;
  RecordStores stores;
  EXPECT_FALSE(stores.RecordBalance(10, "2027-01-04 09:00:00")) << "closed";
  EXPECT_EQ(stores.ReadDays("2027-01-01", "2027-01-31").status, RecordStores::ReadStatus::Closed);
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  for (const char* at : {"", "yesterday", "2027-1-04 09:00", "2027/01/04 09:00:00"}) {
    EXPECT_FALSE(stores.RecordGift({1, 5, 0, at, GiftSource::GiftList})) << at;
    EXPECT_FALSE(stores.RecordBalance(10, at)) << at;
  }
  // 3-byte characters: 256 is not a multiple of 3, so a plain cut would split one.
  std::string answer;
  for (int i = 0; i < 200; ++i) answer += "申";
  EXPECT_TRUE(stores.RecordApplication({7, "2027-01-04 09:00:00", false, answer}));
  EXPECT_EQ(stores.ReadDays("2027-01-01", "2027-01-31").days.size(), 1u);
  stores.Close();
  Raw raw(dir / "records.sqlite");
  const std::string kept = raw.One("SELECT answer FROM application");
  EXPECT_EQ(kept.size(), 255u);
  EXPECT_EQ(kept, answer.substr(0, 255));
  EXPECT_EQ(raw.One("SELECT COUNT(*) FROM gift") + raw.One("SELECT COUNT(*) FROM balance"), "00");
}

// The writes that share a commit are all or nothing: one undated gift refuses the whole batch, and
// a shop's record goes in only with its gift.
TEST(Ledger, WritesSharingACommitAreAllOrNothing) {
  test::TempDir dir;
  RecordStores stores;
  EXPECT_FALSE(stores.RecordGifts({{1, 5, 0, "2027-01-04 09:00:00", GiftSource::Probe}})) << "closed";
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  EXPECT_FALSE(stores.RecordGifts({{1, 5, 0, "2027-01-04 09:00:00", GiftSource::Probe, true},
                                   {2, 6, 0, "yesterday", GiftSource::Probe}}));
  EXPECT_FALSE(stores.AddShopWithGift(3, "2027-01-04 09:00:00", {3, 7, 0, "", GiftSource::GiftList}));
  EXPECT_FALSE(stores.HasShop(3));
  EXPECT_TRUE(stores.ReadDays("2027-01-01", "2027-01-31").days.empty());
  EXPECT_TRUE(stores.FollowedShops().shopIds.empty()) << "a follow goes with its gift or not at all";

  EXPECT_TRUE(stores.RecordGifts({{1, 5, 0, "2027-01-04 09:00:00", GiftSource::Probe, true},
                                  {2, 6, 1, "2027-01-05 00:00:01", GiftSource::Probe}}));
  EXPECT_TRUE(
      stores.AddShopWithGift(3, "2027-01-04 09:00:00", {3, 7, 0, "2027-01-04 09:00:00", GiftSource::GiftList, true}));
  EXPECT_TRUE(stores.HasShop(3));
  EXPECT_EQ(stores.FollowedShops().shopIds, (std::vector<std::int64_t>{1, 3}));
  const RecordStores::DaysOutcome read = stores.ReadDays("2027-01-01", "2027-01-31");
  ASSERT_EQ(read.days.size(), 2u);
  EXPECT_EQ(read.days[0].probeBeans, 5);
  EXPECT_EQ(read.days[0].giftListBeans, 7);
  EXPECT_EQ(read.days[1].probeBeans, 6);
  EXPECT_EQ(read.days[1].coupons, 1);
  stores.Close();
  EXPECT_EQ(Raw(dir / "records.sqlite").One("SELECT COUNT(*) FROM gift"), "3");
}

// The table other programs read: sources apart and summed, a day without a balance leaves it empty.
TEST(Ledger, DaysAsCsvKeepTheSourcesApartAndTheBalanceOnlyWhereOneWasSeen) {
  test::TempDir dir;
  RecordStores stores;
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  ASSERT_TRUE(stores.RecordGift({1, 5, 1, "2027-01-03 08:00:00", GiftSource::GiftList}));
  ASSERT_TRUE(stores.RecordGift({2, 7, 0, "2027-01-03 09:00:00", GiftSource::Probe}));
  ASSERT_TRUE(stores.RecordGift({3, 2, 0, "2027-01-04 09:00:00", GiftSource::SignInReward}));
  ASSERT_TRUE(stores.RecordApplication({9, "2027-01-04 10:00:00", true, "申请成功"}));
  ASSERT_TRUE(stores.RecordBalance(120, "2027-01-04 11:00:00"));
  ASSERT_TRUE(stores.RecordBalance(118, "2027-01-04 12:00:00"));
  const RecordStores::DaysOutcome read = stores.ReadDays("2027-01-01", "2027-01-31");
  ASSERT_EQ(read.status, RecordStores::ReadStatus::Read);
  EXPECT_EQ(LedgerCsv(read.days),
            "day,gift_list_beans,probe_beans,sign_in_beans,beans,applications,accepted,balance\n"
            "2027-01-03,5,7,0,12,0,0,\n"
            "2027-01-04,0,0,2,2,1,1,118\n");
  EXPECT_EQ(LedgerCsv({}), "day,gift_list_beans,probe_beans,sign_in_beans,beans,applications,accepted,balance\n");
}

// Totals kept while writing must equal a count over the rows written, for every account and day,
// whatever the order the rows arrive in.
TEST(Ledger, DayTotalsAgreeWithACountOverTheRows) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  const std::vector<std::string> accounts = {"alice", "熊猫_jd", "bob' --"};
  std::vector<std::unique_ptr<RecordStores>> stores;
  for (const auto& account : accounts) {
    stores.push_back(std::make_unique<RecordStores>());
    ASSERT_EQ(stores.back()->Open(file, account).status, Status::Opened);
  }

  std::mt19937 random(20270104);
  const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); };
  const auto moment = [&] {
    char text[32];
    std::snprintf(text, sizeof text, "2026-12-%02d %02d:%02d:%02d", pick(20, 31), pick(0, 23), pick(0, 59), pick(0, 59));
    return std::string(text);
  };
  std::map<std::pair<int, std::string>, DayTotals> expected;
  for (int i = 0; i < 400; ++i) {
    const int who = pick(0, 2);
    RecordStores& store = *stores[who];
    const std::string at = moment();
    DayTotals& day = expected[{who, at.substr(0, 10)}];
    day.day = at.substr(0, 10);
    switch (pick(0, 3)) {
      case 0: {
        const GiftSource source = static_cast<GiftSource>(pick(0, 2));
        const GiftEntry gift{pick(1, 1 << 30), pick(0, 50), pick(0, 2), at, source};
        ASSERT_TRUE(store.RecordGift(gift));
        ++day.gifts;
        day.coupons += gift.coupons;
        (source == GiftSource::GiftList ? day.giftListBeans
         : source == GiftSource::Probe  ? day.probeBeans
                                        : day.signInBeans) += gift.beans;
        break;
      }
      case 1: {
        PassEntry pass;
        pass.kind = static_cast<LedgerPassKind>(pick(0, 4));
        pass.startedAt = at;
        pass.endedAt = at;
        pass.gained = pick(0, 9);
        pass.failed = pick(0, 2);
        pass.beans = pick(0, 300);
        pass.end = static_cast<LedgerPassEnd>(pick(0, 4));
        pass.why = "已停止";
        ASSERT_TRUE(store.RecordPass(pass));
        ++day.passes;
        day.passBeans += pass.beans;
        break;
      }
      case 2: {
        const bool accepted = pick(0, 1) == 1;
        ASSERT_TRUE(store.RecordApplication({pick(1, 999999), at, accepted, accepted ? "申请成功" : "已申请"}));
        ++day.applications;
        day.accepted += accepted;
        break;
      }
      default: {
        const int balance = pick(0, 100000);
        ASSERT_TRUE(store.RecordBalance(balance, at));
        if (!day.hasBalance || at >= day.balanceAt) {
          day.hasBalance = true;
          day.balance = balance;
          day.balanceAt = at;
        }
      }
    }
  }

  const auto fields = [](const DayTotals& d) {
    return std::tuple(d.day, d.gifts, d.coupons, d.giftListBeans, d.probeBeans, d.signInBeans, d.passes, d.passBeans,
                      d.applications, d.accepted, d.hasBalance, d.balance, d.balanceAt);
  };
  Raw raw(file);
  for (int who = 0; who < 3; ++who) {
    // A range inside the month: its ends are included, the days around it are not.
    auto outcome = stores[who]->ReadDays("2026-12-22", "2026-12-30");
    ASSERT_EQ(outcome.status, RecordStores::ReadStatus::Read);
    std::vector<DayTotals> want;
    for (const auto& [key, day] : expected)
      if (key.first == who && day.day >= "2026-12-22" && day.day <= "2026-12-30") want.push_back(day);
    ASSERT_GT(want.size(), 5u);
    ASSERT_EQ(outcome.days.size(), want.size()) << accounts[who];
    for (size_t i = 0; i < want.size(); ++i) {
      const DayTotals& got = outcome.days[i];
      EXPECT_EQ(fields(got), fields(want[i])) << accounts[who] << " " << want[i].day;

      // And the same from the rows themselves.
      const std::string where = " WHERE account = " + Quoted(accounts[who]) + " AND day = " + Quoted(got.day);
      const std::string fromGifts = raw.One(
          "SELECT COUNT(*), TOTAL(coupons), TOTAL(beans * (source = 0)), TOTAL(beans * (source = 1)), "
          "TOTAL(beans * (source = 2)) FROM gift" + where);
      EXPECT_EQ(fromGifts, std::to_string(got.gifts) + "|" + std::to_string(got.coupons) + ".0|" +
                               std::to_string(got.giftListBeans) + ".0|" + std::to_string(got.probeBeans) + ".0|" +
                               std::to_string(got.signInBeans) + ".0");
      EXPECT_EQ(raw.One("SELECT COUNT(*), TOTAL(beans) FROM pass" + where),
                std::to_string(got.passes) + "|" + std::to_string(got.passBeans) + ".0");
      EXPECT_EQ(raw.One("SELECT COUNT(*), TOTAL(accepted) FROM application" + where),
                std::to_string(got.applications) + "|" + std::to_string(got.accepted) + ".0");
      EXPECT_EQ(raw.One("SELECT beans FROM balance" + where + " ORDER BY at DESC, rowid DESC LIMIT 1"),
                got.hasBalance ? std::to_string(got.balance) : "");
    }
  }
}

// A file of this layout as the program wrote it before it kept follows: the table comes on open, in
// the open's one step, and nothing else of the file changes.
TEST(Ledger, AFileWithoutTheFollowsGetsThemOnOpenKeepingItsRows) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  {
    RecordStores stores;
    ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
    ASSERT_TRUE(stores.AddShop(11, "2027-01-03 08:00:00"));
    ASSERT_TRUE(stores.RecordGift({11, 5, 0, "2027-01-03 08:00:00", GiftSource::GiftList}));
  }
  {
    Raw raw(file);
    raw.Exec("DROP TABLE follow");
    ASSERT_EQ(raw.One("SELECT COUNT(*) FROM sqlite_schema WHERE name LIKE 'follow%'"), "0");
    ASSERT_EQ(raw.One("PRAGMA user_version"), "2");
  }
  {
    RecordStores stores;
    ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
    EXPECT_TRUE(stores.HasShop(11));
    EXPECT_EQ(stores.ReadDays("2027-01-03", "2027-01-03").days.at(0).giftListBeans, 5);
    EXPECT_TRUE(stores.RecordFollow({11, "2027-01-04 09:00:00", FollowReason::GiftDraw}));
    EXPECT_EQ(stores.FollowedShops().shopIds, std::vector<std::int64_t>{11});
  }
  Raw raw(file);
  EXPECT_EQ(raw.One("PRAGMA user_version"), "2");
  EXPECT_EQ(raw.One("SELECT COUNT(*) FROM sqlite_schema WHERE name IN ('follow', 'follow_by_shop')"), "2");
  EXPECT_EQ(raw.One("SELECT account, at, shopid, why FROM follow"), "alice|2027-01-04 09:00:00|11|0");
}

TEST(Ledger, FollowsAreEachAccountsOwnUntilForgotten) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  RecordStores alice, bob;
  EXPECT_FALSE(alice.RecordFollow({1, "2027-01-04 09:00:00", FollowReason::GiftDraw})) << "closed";
  EXPECT_EQ(alice.FollowedShops().status, RecordStores::ReadStatus::Closed);
  EXPECT_FALSE(alice.ForgetFollows({1}));
  ASSERT_EQ(alice.Open(file, "alice").status, Status::Opened);
  ASSERT_EQ(bob.Open(file, "bob").status, Status::Opened);

  for (const FollowEntry& refused : {FollowEntry{0, "2027-01-04 09:00:00", FollowReason::GiftDraw},
                                     FollowEntry{-3, "2027-01-04 09:00:00", FollowReason::GiftDraw},
                                     FollowEntry{5, "today", FollowReason::TrialApplication}})
    EXPECT_FALSE(alice.RecordFollow(refused)) << refused.shopId << " " << refused.at;
  // A shop followed twice, by a draw and by an application, is one shop of ours.
  for (std::int64_t shop : std::vector<std::int64_t>{30, 7, 9007199254740993, 7})
    ASSERT_TRUE(alice.RecordFollow({shop, "2027-01-04 09:00:00", FollowReason::GiftDraw}));
  ASSERT_TRUE(alice.RecordFollow({30, "2027-01-05 10:00:00", FollowReason::TrialApplication}));
  ASSERT_TRUE(bob.RecordFollow({8, "2027-01-04 09:00:00", FollowReason::TrialApplication}));

  RecordStores::FollowsOutcome ours = alice.FollowedShops();
  EXPECT_EQ(ours.status, RecordStores::ReadStatus::Read);
  EXPECT_EQ(ours.shopIds, (std::vector<std::int64_t>{7, 30, 9007199254740993}));

  // Forgetting takes every follow of a shop, only of this account; an id never followed is no fault.
  EXPECT_TRUE(alice.ForgetFollows({30, 8, 12345}));
  EXPECT_EQ(alice.FollowedShops().shopIds, (std::vector<std::int64_t>{7, 9007199254740993}));
  EXPECT_EQ(bob.FollowedShops().shopIds, std::vector<std::int64_t>{8});
  EXPECT_TRUE(alice.ForgetFollows({}));

  // The follows are not part of any day's totals, and a clear of the shops leaves them.
  EXPECT_TRUE(alice.ClearShops());
  EXPECT_EQ(alice.FollowedShops().shopIds.size(), 2u);
  EXPECT_TRUE(alice.ReadDays("2027-01-01", "2027-01-31").days.empty());
}

}  // namespace
}  // namespace ravo
