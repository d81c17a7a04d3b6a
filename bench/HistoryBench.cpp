// `ravo history --json` of one account over a year set against the same over a month, on a ledger of
// ten accounts with 2,000 gifts a day each for a year: with the totals kept per day, the year costs
// its days, not its 7.3 million rows.
#include "Bench.h"

#include "cli/Commands.h"
#include "records/RecordStores.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"

#include <sqlite3.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kAccounts = 10;
constexpr int kDays = 365;
constexpr int kGiftsPerDay = 2000;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "ledger_year_vs_month: %s\n", what);
    std::exit(1);
  }
}

std::string AccountName(int i) { return "jd_ledger_" + std::to_string(i); }

std::string DayName(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

// One account's day as the store adds it up from its rows.
struct Totals {
  std::int64_t gifts = 0, coupons = 0, giftList = 0, probe = 0, signIn = 0;
  std::int64_t balance = 0;
  std::string balanceAt;
};

// The ledger's rows, written straight into the store's tables in one transaction (through the store,
// each would be a committed transaction of its own: hours of disk syncs), with each day's totals
// added up here as the store adds them when it writes a row.
void Fill(const std::filesystem::path& file, std::chrono::sys_days first) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open to fill");
  Check(sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
  sqlite3_stmt* gift = nullptr;
  sqlite3_stmt* balance = nullptr;
  sqlite3_stmt* total = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO gift (account, day, at, shopid, beans, coupons, source) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                           -1, &gift, nullptr) == SQLITE_OK,
        "prepare gift");
  Check(sqlite3_prepare_v2(db, "INSERT INTO balance (account, day, at, beans) VALUES (?1, ?2, ?3, ?4)", -1, &balance,
                           nullptr) == SQLITE_OK,
        "prepare balance");
  Check(sqlite3_prepare_v2(db,
                           "INSERT INTO day_total (account, day, gifts, coupons, gift_list_beans, probe_beans, "
                           "signin_beans, passes, pass_beans, applications, accepted, balance, balance_at) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, 0, 0, 0, ?8, ?9)",
                           -1, &total, nullptr) == SQLITE_OK,
        "prepare total");
  const auto step = [](sqlite3_stmt* statement, const char* what) {
    Check(sqlite3_step(statement) == SQLITE_DONE, what);
    sqlite3_reset(statement);
  };
  std::int64_t shop = 1000;
  for (int a = 0; a < kAccounts; ++a) {
    const std::string account = AccountName(a);
    for (int d = 0; d < kDays; ++d) {
      const std::string day = DayName(first + std::chrono::days{d});
      Totals totals;
      sqlite3_bind_text(gift, 1, account.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(gift, 2, day.c_str(), -1, SQLITE_STATIC);
      for (int g = 0; g < kGiftsPerDay; ++g) {
        char at[32];
        std::snprintf(at, sizeof at, "%s %02d:%02d:%02d", day.c_str(), 8 + g / 3600 % 12, g / 60 % 60, g % 60);
        const std::int64_t beans = (g * 7 + d) % 50;
        const std::int64_t coupons = g % 11 == 0;
        const int source = g % 3;
        sqlite3_bind_text(gift, 3, at, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(gift, 4, ++shop);
        sqlite3_bind_int64(gift, 5, beans);
        sqlite3_bind_int64(gift, 6, coupons);
        sqlite3_bind_int(gift, 7, source);
        step(gift, "insert gift");
        ++totals.gifts;
        totals.coupons += coupons;
        (source == static_cast<int>(ravo::GiftSource::GiftList) ? totals.giftList
         : source == static_cast<int>(ravo::GiftSource::Probe) ? totals.probe
                                                                : totals.signIn) += beans;
      }
      totals.balance = 100000 + a * 1000 + d;
      totals.balanceAt = day + " 21:00:00";
      sqlite3_bind_text(balance, 1, account.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(balance, 2, day.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(balance, 3, totals.balanceAt.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int64(balance, 4, totals.balance);
      step(balance, "insert balance");
      sqlite3_bind_text(total, 1, account.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(total, 2, day.c_str(), -1, SQLITE_STATIC);
      const std::int64_t counts[] = {totals.gifts, totals.coupons, totals.giftList, totals.probe, totals.signIn};
      for (int i = 0; i < 5; ++i) sqlite3_bind_int64(total, 3 + i, counts[i]);
      sqlite3_bind_int64(total, 8, totals.balance);
      sqlite3_bind_text(total, 9, totals.balanceAt.c_str(), -1, SQLITE_STATIC);
      step(total, "insert total");
    }
  }
  Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  sqlite3_finalize(gift);
  sqlite3_finalize(balance);
  sqlite3_finalize(total);
  sqlite3_close(db);
}

// A few days' kept totals, as the store reads them, against a count over those days' rows: a fixture
// whose totals did not add up would time a history nobody could get.
void CheckTotals(const std::filesystem::path& file, std::chrono::sys_days first) {
  sqlite3* db = nullptr;
  Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "open to check");
  sqlite3_stmt* count = nullptr;
  Check(sqlite3_prepare_v2(db,
                           "SELECT COUNT(*), SUM(coupons), TOTAL(CASE source WHEN 0 THEN beans END), "
                           "TOTAL(CASE source WHEN 1 THEN beans END), TOTAL(CASE source WHEN 2 THEN beans END) "
                           "FROM gift WHERE account = ?1 AND day = ?2",
                           -1, &count, nullptr) == SQLITE_OK,
        "prepare count");
  ravo::RecordStores stores;
  for (const auto& [a, d] : std::array<std::pair<int, int>, 4>{{{0, 0}, {3, 100}, {7, 200}, {9, kDays - 1}}}) {
    const std::string day = DayName(first + std::chrono::days{d});
    Check(stores.Open(file, AccountName(a)).status == ravo::RecordStores::OpenStatus::Opened, "open the store");
    const ravo::RecordStores::DaysOutcome read = stores.ReadDays(day, day);
    Check(read.status == ravo::RecordStores::ReadStatus::Read && read.days.size() == 1, "read a day");
    const ravo::DayTotals& kept = read.days.front();
    sqlite3_bind_text(count, 1, AccountName(a).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(count, 2, day.c_str(), -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(count) == SQLITE_ROW, "count a day");
    Check(sqlite3_column_int64(count, 0) == kGiftsPerDay && kept.gifts == kGiftsPerDay, "a day's gifts");
    Check(kept.coupons == sqlite3_column_int64(count, 1), "a day's coupons");
    Check(kept.giftListBeans == static_cast<std::int64_t>(sqlite3_column_double(count, 2)), "a day's gift list beans");
    Check(kept.probeBeans == static_cast<std::int64_t>(sqlite3_column_double(count, 3)), "a day's probe beans");
    Check(kept.signInBeans == static_cast<std::int64_t>(sqlite3_column_double(count, 4)), "a day's sign-in beans");
    Check(kept.hasBalance && kept.balance == 100000 + a * 1000 + d, "a day's balance");
    sqlite3_reset(count);
  }
  sqlite3_finalize(count);
  sqlite3_close(db);
}

}  // namespace

// `ravo history --json --days 365` for one of the ten accounts over `--days 30`, each the whole
// command: the settings read, the records opened, the days read and the JSON written.
RAVO_BENCH(ledger_year_vs_month) {
  ravo::test::TempDir dir;
  const std::filesystem::path file = dir / ravo::kRecordsFileName;
  const std::chrono::sys_days first = std::chrono::sys_days{std::chrono::January / 1 / 2026};
  const std::chrono::sys_days last = first + std::chrono::days{kDays - 1};
  {
    ravo::RecordStores stores;
    Check(stores.Open(file, AccountName(0)).status == ravo::RecordStores::OpenStatus::Opened, "make the file");
  }
  const auto fillStart = std::chrono::steady_clock::now();
  Fill(file, first);
  CheckTotals(file, first);
  const double fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - fillStart).count();

  ravo::CommandContext context;
  context.settingsPath = dir / "config.ini";
  for (int a = 0; a < kAccounts; ++a) Check(ravo::SaveRememberedAccount(context.settingsPath, AccountName(a)), "remember");
  // Noon of the fixture's last day, in any zone within twelve hours of UTC.
  context.clock = [last] { return last + std::chrono::hours{12}; };
  std::ostringstream out, err;
  context.out = &out;
  context.err = &err;
  const auto history = [&](const char* days) {
    return [&context, &out, days] {
      out.str({});
      Check(ravo::RunCommand({"history", "--account", AccountName(4), "--days", days, "--json"}, context) == 0,
            "history");
      ravo::bench::Keep(&out);
    };
  };
  const auto year = history("365");
  const auto month = history("30");
  year();
  const std::string yearJson = out.str();
  Check(yearJson.find("\"from\":\"2026-01-01\",\"to\":\"2026-12-31\"") != std::string::npos &&
            yearJson.find("\"balance\":104364}]}") != std::string::npos,
        "the year's history does not span the fixture");

  ravo::bench::ReportRatios("ledger_year_vs_month", ravo::bench::RatiosOfPairs(15, year, month));
  ravo::bench::Report("ledger_year_ms", ravo::bench::MedianSeconds(15, year) * 1e3);
  ravo::bench::Report("ledger_fixture_s", fillSeconds);
}
