// `ravo history` on a fixed ledger of two accounts: the whole JSON, CSV and text it prints, the
// bars at terminal widths down to a very narrow one, and the arguments it refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CommandFixture.h"
#include "cli/History.h"
#include "cli/Progress.h"
#include "records/LedgerText.h"
#include "records/RecordStores.h"
#include "settings/SettingsFile.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using std::chrono::year_month_day;

// UTC+8 without the time-zone database: "today" is the person's day, not UTC's, on every machine.
class HistoryTest : public test::CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    if (const char* old = std::getenv("TZ")) oldZone_ = old;
    setenv("TZ", "CST-8", 1);
    tzset();
    // 2027-01-02 00:30 in UTC+8, still 2027-01-01 in UTC.
    context.clock = [] { return std::chrono::sys_days{std::chrono::January / 1 / 2027} + 16h + 30min; };
    SaveRememberedAccount(context.settingsPath, "jd_nick");
  }
  void TearDown() override {
    if (oldZone_) setenv("TZ", oldZone_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  std::filesystem::path RecordsFile() const { return dir / kRecordsFileName; }

  // jd_nick's ledger across the turn of the year, a day before the range, and another account's
  // gifts on the same days.
  void WriteLedger() {
    RecordStores records;
    ASSERT_EQ(RecordStores::OpenStatus::Opened, records.Open(RecordsFile(), "jd_nick").status);
    ASSERT_TRUE(records.RecordGift({101, 20, 1, "2027-01-02 00:10:00", GiftSource::GiftList}));
    ASSERT_TRUE(records.RecordGift({102, 5, 0, "2027-01-02 00:12:00", GiftSource::Probe}));
    ASSERT_TRUE(records.RecordGift({103, 10, 0, "2026-12-31 23:59:59", GiftSource::GiftList}));
    ASSERT_TRUE(records.RecordGift({104, 3, 0, "2026-12-31 09:00:00", GiftSource::SignInReward}));
    ASSERT_TRUE(records.RecordApplication({7, "2026-12-31 10:00:00", true, "申请成功"}));
    ASSERT_TRUE(records.RecordApplication({8, "2026-12-31 10:01:00", false, "已申请过"}));
    ASSERT_TRUE(records.RecordBalance(1200, "2026-12-31 08:00:00"));
    ASSERT_TRUE(records.RecordBalance(1213, "2026-12-31 23:00:00"));
    ASSERT_TRUE(records.RecordGift({105, 99, 0, "2026-12-29 12:00:00", GiftSource::GiftList}));
    ASSERT_EQ(RecordStores::OpenStatus::Opened, records.Open(RecordsFile(), "京东用户").status);
    ASSERT_TRUE(records.RecordGift({101, 500, 0, "2027-01-02 00:10:00", GiftSource::GiftList}));
    ASSERT_TRUE(records.RecordBalance(9, "2027-01-01 08:00:00"));
    records.Close();
    SaveRememberedAccount(context.settingsPath, "京东用户");
  }

  std::optional<std::string> oldZone_;
};

TEST_F(HistoryTest, JsonAndCsvListEveryDayOfTheRangeForTheAccountAsked) {
  WriteLedger();
  ASSERT_EQ(kExitDone, Run({"history", "--account", "jd_nick", "--days", "3", "--json"})) << err.str();
  EXPECT_EQ(
      R"({"account":"jd_nick","from":"2026-12-31","to":"2027-01-02","days":[)"
      R"({"day":"2026-12-31","gift_list_beans":10,"probe_beans":0,"sign_in_beans":3,"beans":13,"applications":2,"accepted":1,"balance":1213},)"
      R"({"day":"2027-01-01","gift_list_beans":0,"probe_beans":0,"sign_in_beans":0,"beans":0,"applications":0,"accepted":0,"balance":null},)"
      R"({"day":"2027-01-02","gift_list_beans":20,"probe_beans":5,"sign_in_beans":0,"beans":25,"applications":0,"accepted":0,"balance":null}]})"
      "\n",
      out.str());
  EXPECT_EQ("", err.str());

  ASSERT_EQ(kExitDone, Run({"history", "--csv", "--days", "3", "--account", "jd_nick"})) << err.str();
  EXPECT_EQ(
      "day,gift_list_beans,probe_beans,sign_in_beans,beans,applications,accepted,balance\n"
      "2026-12-31,10,0,3,13,2,1,1213\n"
      "2027-01-01,0,0,0,0,0,0,\n"
      "2027-01-02,20,5,0,25,0,0,\n",
      out.str());

  // The other account's ledger is its own; the default range is thirty days.
  ASSERT_EQ(kExitDone, Run({"history", "--account", "京东用户", "--csv"})) << err.str();
  const std::string csv = out.str();
  EXPECT_EQ(31u, static_cast<size_t>(std::count(csv.begin(), csv.end(), '\n')));
  EXPECT_EQ(0u, csv.find("day,"));
  EXPECT_NE(std::string::npos, csv.find("\n2026-12-04,0,0,0,0,0,0,\n")) << csv;
  EXPECT_NE(std::string::npos, csv.find("\n2027-01-01,0,0,0,0,0,0,9\n2027-01-02,500,0,0,500,0,0,\n")) << csv;
}

TEST_F(HistoryTest, TextShowsADayPerLineWithItsBarAndTheTotals) {
  WriteLedger();
  context.terminalColumns = [] { return 100; };
  ASSERT_EQ(kExitDone, Run({"history", "--account", "jd_nick", "--days", "3"})) << err.str();
  EXPECT_EQ(
      "账号 jd_nick：最近 3 天（2026-12-31 至 2027-01-02）\n"
      "2026-12-31  13 █████████████████▋                  礼包 10  穷举 0  签到 3  申请 2 成功 1  余额 1213\n"
      "2027-01-01   0                                     礼包  0  穷举 0  签到 0  申请 0 成功 0\n"
      "2027-01-02  25 ██████████████████████████████████  礼包 20  穷举 5  签到 0  申请 0 成功 0\n"
      "合计 38 京豆（礼包 30，穷举 5，签到 3），申请试用 2 次，成功 1 次\n"
      "最近看到的余额 1213（2026-12-31 23:00:00）\n",
      out.str());
}

// The same ledger on a terminal, in colour unless NO_COLOR asks otherwise, and never in a file.
TEST_F(HistoryTest, BarsAreColouredOnlyOnATerminalWithoutNoColor) {
  WriteLedger();
  for (const auto& [terminal, noColour, coloured] :
       {std::tuple{true, false, true}, std::tuple{true, true, false}, std::tuple{false, false, false}}) {
    SCOPED_TRACE(std::to_string(terminal) + std::to_string(noColour));
    context.terminal = terminal;
    context.noColour = noColour;
    ASSERT_EQ(kExitDone, Run({"history", "--account", "jd_nick", "--days", "3"}));
    EXPECT_EQ(coloured, out.str().find("\x1b[33m█") != std::string::npos) << out.str();
    EXPECT_EQ(coloured, out.str().find('\x1b') != std::string::npos) << out.str();
  }
}

// A terminal of each width: no line longer than it, the largest day's bar as wide as there is room
// for, a day of nothing without a bar, and the numbers beside the bars only where a bar still fits.
TEST(HistoryBars, FitEveryWidthAndScaleToTheLargestDay) {
  std::vector<DayTotals> days(3);
  days[0].day = "2027-01-01";
  days[0].giftListBeans = 1000;
  days[1].day = "2027-01-02";
  days[2].day = "2027-01-03";
  days[2].probeBeans = 333;
  days[2].hasBalance = true;
  days[2].balance = 123456;
  struct Case {
    int columns;
    int fullBar;  // cells of the largest day's bar; 0 for none
    bool numbers;
  };
  // "2027-01-01  1000 " is 17 columns; the numbers beside a bar take 2 + 55.
  for (const Case& c : {Case{200, 200 - 17 - 57, true}, Case{84, 10, true}, Case{83, 83 - 17, false},
                        Case{20, 3, false}, Case{18, 1, false}, Case{12, 0, false}}) {
    SCOPED_TRACE(c.columns);
    std::ostringstream out;
    cli::PrintHistoryBars(out, days, c.columns, false);
    std::istringstream lines(out.str());
    std::vector<std::string> line(3);
    for (std::string& l : line) ASSERT_TRUE(std::getline(lines, l));
    EXPECT_FALSE(std::getline(lines, line.emplace_back()));
    for (int i = 0; i < 3; ++i) EXPECT_LE(TerminalColumns(line[i]), c.columns) << line[i];
    const auto count = [](const std::string& text, const std::string& what) {
      size_t n = 0;
      for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
      return n;
    };
    EXPECT_EQ(static_cast<size_t>(c.fullBar), count(line[0], "█"));
    EXPECT_EQ(0u, count(line[1], "█") + count(line[1], "▏"));
    // A third of the largest: a third of its eighths, rounded.
    if (c.fullBar > 0) {
      EXPECT_EQ(static_cast<size_t>((c.fullBar * 8 * 333 + 500) / 1000 / 8), count(line[2], "█"));
    }
    EXPECT_EQ(c.numbers, line[2].find("余额 123456") != std::string::npos) << line[2];
    EXPECT_EQ(0u, line[2].find(c.columns >= 16 ? "2027-01-03   333" : "2027-01-03"));
  }
}

TEST(HistoryDays, EveryDayFillsTheRangeAcrossMonthsYearsAndLeapDays) {
  const auto written = [](std::vector<std::string> names) {
    std::vector<DayTotals> days;
    for (std::string& name : names) {
      days.emplace_back();
      days.back().day = std::move(name);
      days.back().gifts = 1;
    }
    return days;
  };
  struct Case {
    year_month_day last;
    int count;
    std::vector<std::string> written;
    std::vector<std::string> days;
    std::vector<int> gifts;
  };
  using std::chrono::day;
  using std::chrono::month;
  using std::chrono::year;
  for (const Case& c : {
           Case{year{2028} / 3 / 1, 3, {"2028-02-28", "2028-03-01"}, {"2028-02-28", "2028-02-29", "2028-03-01"}, {1, 0, 1}},
           Case{year{2027} / 3 / 1, 2, {"2027-02-27"}, {"2027-02-28", "2027-03-01"}, {0, 0}},
           Case{year{2027} / 1 / 1, 2, {"2026-12-31", "2027-01-01"}, {"2026-12-31", "2027-01-01"}, {1, 1}},
           Case{year{2027} / 1 / 4, 1, {"2027-01-04"}, {"2027-01-04"}, {1}},
       }) {
    const std::vector<DayTotals> days = EveryDay(written(c.written), c.last, c.count);
    ASSERT_EQ(c.days.size(), days.size());
    for (size_t i = 0; i < days.size(); ++i) {
      EXPECT_EQ(c.days[i], days[i].day);
      EXPECT_EQ(c.gifts[i], days[i].gifts) << days[i].day;
    }
  }
}

// An account without a records file gets its days of nothing, and no file is made for it.
TEST_F(HistoryTest, NoRecordsFileIsAnEmptyHistoryAndStaysAbsent) {
  ASSERT_EQ(kExitDone, Run({"history", "--days", "2"})) << err.str();
  EXPECT_EQ("账号 jd_nick：最近 2 天（2027-01-01 至 2027-01-02）没有记录\n", out.str());
  ASSERT_EQ(kExitDone, Run({"history", "--days", "2", "--json"})) << err.str();
  EXPECT_EQ(
      R"({"account":"jd_nick","from":"2027-01-01","to":"2027-01-02","days":[)"
      R"({"day":"2027-01-01","gift_list_beans":0,"probe_beans":0,"sign_in_beans":0,"beans":0,"applications":0,"accepted":0,"balance":null},)"
      R"({"day":"2027-01-02","gift_list_beans":0,"probe_beans":0,"sign_in_beans":0,"beans":0,"applications":0,"accepted":0,"balance":null}]})"
      "\n",
      out.str());
  ASSERT_EQ(kExitDone, Run({"history", "--days", "1", "--csv"})) << err.str();
  EXPECT_EQ("day,gift_list_beans,probe_beans,sign_in_beans,beans,applications,accepted,balance\n2027-01-02,0,0,0,0,0,0,\n",
            out.str());
  EXPECT_FALSE(std::filesystem::exists(RecordsFile()));
  EXPECT_EQ("", err.str());
}

// Looking at the history reads the days it lists and nothing else: damage in the gift rows, which a
// pass's opening would find and set the whole file aside for, neither hides the days nor moves the file.
TEST_F(HistoryTest, ReadsTheDaysWithoutCheckingOrMovingTheWholeFile) {
  WriteLedger();
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(RecordsFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr));
  // Every page in the file itself, where the damage goes.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr));
  sqlite3_stmt* root = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema "
                                              "WHERE name = 'gift'", -1, &root, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(root));
  const std::int64_t page = sqlite3_column_int64(root, 0), pageSize = sqlite3_column_int64(root, 1);
  sqlite3_finalize(root);
  sqlite3_close(db);
  ASSERT_FALSE(std::filesystem::exists(dir / (std::string(kRecordsFileName) + "-wal")));
  {
    std::fstream bytes(RecordsFile(), std::ios::in | std::ios::out | std::ios::binary);
    bytes.seekp((page - 1) * pageSize);
    bytes.put('\x7f');  // no b-tree page type
  }
  ASSERT_EQ(kExitDone, Run({"history", "--account", "jd_nick", "--days", "3", "--csv"})) << err.str();
  EXPECT_NE(std::string::npos, out.str().find("\n2026-12-31,10,0,3,13,2,1,1213\n")) << out.str();
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find("corrupt")) << entry.path();
}

TEST_F(HistoryTest, RefusesWhatItCannotList) {
  WriteLedger();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  for (const Case& c : {
           Case{{"history", "--account", "jd_nick", "--days", "0"}, kExitUsage, "--days 是 1 到 3660 的数字"},
           Case{{"history", "--account", "jd_nick", "--days", "3661"}, kExitUsage, "--days 是 1 到 3660 的数字"},
           Case{{"history", "--account", "jd_nick", "--days", "-3"}, kExitUsage, "--days 是 1 到 3660 的数字"},
           Case{{"history", "--account", "jd_nick", "--days"}, kExitUsage, "--days 是 1 到 3660 的数字"},
           Case{{"history", "--days", "3", "--days", "4"}, kExitUsage, "--days 只能给出一次"},
           Case{{"history", "--json", "--csv"}, kExitUsage, "--json 和 --csv 只能给出一个"},
           Case{{"history", "--account"}, kExitUsage, "--account 需要一个账号名"},
           Case{{"history", "--account", "jd_nick", "--account", "jd_nick"}, kExitUsage, "--account 只能给出一次"},
           Case{{"history", "--account", "jd_nick", "--bars"}, kExitUsage, "未知选项 --bars"},
           Case{{"history", "--account", "jd_nick", "jd_nick"}, kExitUsage, "history 不带其他参数"},
           // The name is the user's: its control characters do not reach the terminal.
           Case{{"history", "--account", "nobody\x1b[2J"}, kExitUsage, "没有记住账号 nobody[2J（ravo accounts"},
           Case{{"history"}, kExitUsage, "记住了 2 个账号，history 需要 --account NAME"},
       }) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(c.code, Run(c.args));
    EXPECT_NE(std::string::npos, err.str().find(c.said)) << err.str();
    EXPECT_EQ(std::string::npos, err.str().find('\x1b'));
    EXPECT_EQ("", out.str());
  }
  ForgetAllRememberedAccounts(context.settingsPath);
  EXPECT_EQ(kExitLoginNeeded, Run({"history", "--json"}));
  EXPECT_NE(std::string::npos, err.str().find("ravo login")) << err.str();
  EXPECT_EQ(kExitDone, Run({"history", "--days", "0", "--help"}));
  EXPECT_EQ(0u, out.str().find("用法: ravo history"));
}

}  // namespace
}  // namespace ravo
