// When the notices go out and what they say: the ended login's one reminder a local day, the
// throttled pass's pause with the time worth another try, and one summary for a run's passes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "notify/Notices.h"
#include "records/RecordStores.h"
#include "settings/SettingsFile.h"
#include "support/TempDir.h"

namespace ravo {
namespace {

using std::chrono::sys_days;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

// UTC+8 without the time-zone database, so that a local day is not a UTC day.
class ChinaTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", "CST-8", 1);
    tzset();
  }
  void TearDown() override {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  // Local time of 2027-01-04 (and the days around it) in UTC+8.
  static sys_seconds Local(int day, std::chrono::minutes time) {
    return sys_days(std::chrono::year(2027) / 1 / day) + time - 8h;
  }

 private:
  std::optional<std::string> old_;
};

TEST_F(ChinaTime, AnEndedLoginIsRemindedOfOnceALocalDay) {
  struct Case {
    const char* what;
    std::optional<sys_seconds> ended, reminded;
    sys_seconds now;
    bool due;
  };
  const Case cases[] = {
      {"not ended", std::nullopt, std::nullopt, Local(4, 9h), false},
      {"ended, none yet", Local(4, 8h), std::nullopt, Local(4, 9h), true},
      {"reminded early today", Local(4, 0h + 30min), Local(4, 0h + 30min), Local(4, 23h + 59min), false},
      // Two minutes apart, but on two local days (one UTC day).
      {"reminded late yesterday", Local(3, 8h), Local(3, 23h + 59min), Local(4, 0h + 1min), true},
      {"reminded in a clock's future", Local(4, 8h), Local(5, 8h), Local(4, 9h), true},
  };
  for (const Case& c : cases) {
    LoginHealth health;
    health.ended = c.ended;
    health.reminded = c.reminded;
    EXPECT_EQ(c.due, LoginReminderDue(health, c.now)) << c.what;
  }

  // Taken once a day in the health itself; a new login gives the day's reminder back.
  test::TempDir dir;
  const auto ini = dir / "config.ini";
  ASSERT_TRUE(NoteLoginEnded(ini, "jd", Local(4, 8h)));
  EXPECT_TRUE(ClaimLoginReminder(ini, "jd", Local(4, 8h)));
  EXPECT_FALSE(ClaimLoginReminder(ini, "jd", Local(4, 20h)));
  EXPECT_TRUE(ClaimLoginReminder(ini, "jd", Local(5, 8h)));
  ASSERT_TRUE(NoteLoginMade(ini, "jd", Local(5, 9h)));
  EXPECT_FALSE(ClaimLoginReminder(ini, "jd", Local(5, 9h))) << "a new login is not ended";
  ASSERT_TRUE(NoteLoginEnded(ini, "jd", Local(5, 10h)));
  EXPECT_TRUE(ClaimLoginReminder(ini, "jd", Local(5, 10h)));
}

TEST_F(ChinaTime, APausedPassSaysWhatItDidAndWhenToTryAgain) {
  struct Case {
    sys_seconds retryAt;
    const char* body;
  };
  const Case cases[] = {
      {Local(4, 21h + 40min), "领取礼包已暂停：完成 12/300，21:40 以后可以再试。"},
      {Local(5, 8h), "领取礼包已暂停：完成 12/300，1月5日 08:00 以后可以再试。"},
      {Local(4, 20h), "领取礼包已暂停：完成 12/300，现在可以再试。"},
  };
  for (const Case& c : cases) {
    const Notification notice = PausedPassNotice({PassKind::Gifts, 12, 300, c.retryAt}, Local(4, 21h));
    EXPECT_EQ("青禾坊ravo：京东暂时限制了请求", notice.summary);
    EXPECT_EQ(c.body, notice.body);
    EXPECT_TRUE(notice.actions.empty());
  }
  EXPECT_EQ("签到已暂停：完成 0/5，现在可以再试。",
            PausedPassNotice({PassKind::SignIn, 0, 5, Local(4, 20h)}, Local(4, 21h)).body);
}

PassHealth Pass(PassResult result, std::int64_t done, std::int64_t total, std::int64_t gained, std::int64_t beans,
                std::int64_t failed, std::string run) {
  PassHealth pass;
  pass.result = result;
  pass.done = done;
  pass.total = total;
  pass.gained = gained;
  pass.beans = beans;
  pass.failed = failed;
  pass.run = std::move(run);
  return pass;
}

// A run's summary is of that run's passes only, all of them in one line per account; a run whose
// every pass found the login ended has no summary (its reminder is the notice).
TEST(RunSummary, OneNoticeForTheRunsPassesAndNoneForARunThatCouldNotWork) {
  LoginHealth health;
  health.passes[static_cast<size_t>(PassKind::SignIn)] = Pass(PassResult::Completed, 3, 3, 1, 0, 1, "run1");
  health.passes[static_cast<size_t>(PassKind::Gifts)] = Pass(PassResult::Stopped, 120, 300, 12, 60, 2, "run1");
  health.passes[static_cast<size_t>(PassKind::Trials)] = Pass(PassResult::Completed, 5, 5, 5, 0, 0, "run0");

  const AccountRun run = PassesOfRun("jd\x1b]0;x\anick", health, "run1");
  ASSERT_EQ(2u, run.passes.size());
  const std::optional<Notification> notice = RunSummaryNotice({run});
  ASSERT_TRUE(notice);
  EXPECT_EQ("青禾坊ravo：任务完成，京豆 +60", notice->summary);
  EXPECT_EQ("jd]0;xnick：签到 3/3 家店铺，1 家有收获，1 家失败；礼包 120/300 家店铺，领取 12 个，京豆 60，2 家失败（已中止）",
            notice->body);
  EXPECT_TRUE(PassesOfRun("jd", health, "").passes.empty()) << "a pass of its own is of no run";

  LoginHealth ended;
  ended.passes[0] = Pass(PassResult::LoginEnded, 0, 3, 0, 0, 0, "run2");
  ended.passes[1] = Pass(PassResult::LoginEnded, 0, 300, 0, 0, 0, "run2");
  EXPECT_EQ(std::nullopt, RunSummaryNotice({PassesOfRun("jd", ended, "run2")}));
  EXPECT_EQ(std::nullopt, RunSummaryNotice({PassesOfRun("jd", health, "run9")}));
  // A login that ended mid-pass, after some shops: that work is told.
  ended.passes[1] = Pass(PassResult::LoginEnded, 40, 300, 2, 10, 0, "run2");
  EXPECT_TRUE(RunSummaryNotice({PassesOfRun("jd", ended, "run2")}));
}

// The day's line of a summary: the beans of every source that day, and the balance seen last,
// with the time it was seen, its date too when that was an earlier day; none when none was seen.
TEST(Notices, TheDaysLineGivesItsBeansAndTheLastBalanceWhenOneWasSeen) {
  struct Case {
    LedgerDay day;
    const char* line;
  };
  const Case cases[] = {
      {{"2027-01-04", 60, 3400, "2027-01-04 09:30:00"}, "今日共得京豆 60，余额 3400（09:30 查得）"},
      {{"2027-01-04", 0, 3400, "2026-12-31 21:05:00"}, "今日共得京豆 0，余额 3400（12月31日 21:05 查得）"},
      {{"2027-01-04", 7, std::nullopt, ""}, "今日共得京豆 7"},
      {{"2027-01-04", 7, 12, "\x1b]0;x"}, "今日共得京豆 7，余额 12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, LedgerDayLine(c.day));

  AccountRun run{"jd_nick", {{PassKind::Gifts, Pass(PassResult::Completed, 3, 3, 1, 5, 0, "run1")}}, cases[0].day};
  EXPECT_EQ("jd_nick：礼包 3/3 家店铺，领取 1 个，京豆 5；今日共得京豆 60，余额 3400（09:30 查得）",
            RunSummaryNotice({run})->body);
}

// The day read back from the ledger: today's beans of every source, and the last balance of the
// days before when today has none; closed records tell nothing.
TEST(Notices, TheDayIsReadFromTheLedgerWithTheLastBalanceOfTheYear) {
  test::TempDir dir;
  RecordStores records;
  EXPECT_EQ(std::nullopt, ReadLedgerDay(records, "2027-01-04"));
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  ASSERT_TRUE(records.RecordBalance(100, "2026-03-01 08:00:00"));
  ASSERT_TRUE(records.RecordBalance(3400, "2027-01-02 20:00:00"));
  ASSERT_TRUE(records.RecordGift({1, 5, 0, "2027-01-03 10:00:00", GiftSource::GiftList}));
  ASSERT_TRUE(records.RecordGift({2, 7, 0, "2027-01-04 10:00:00", GiftSource::Probe}));
  ASSERT_TRUE(records.RecordGift({3, 2, 1, "2027-01-04 11:00:00", GiftSource::GiftList}));
  std::optional<LedgerDay> day = ReadLedgerDay(records, "2027-01-04");
  ASSERT_TRUE(day);
  EXPECT_EQ(9, day->beans);
  EXPECT_EQ(std::optional<std::int64_t>(3400), day->balance);
  EXPECT_EQ("2027-01-02 20:00:00", day->balanceAt);
  day = ReadLedgerDay(records, "2026-03-02");
  ASSERT_TRUE(day);
  EXPECT_EQ(0, day->beans);
  EXPECT_EQ(std::optional<std::int64_t>(100), day->balance);
  // More than a year back is not told.
  day = ReadLedgerDay(records, "2027-03-02");
  ASSERT_TRUE(day);
  EXPECT_EQ(std::optional<std::int64_t>(3400), day->balance);
  EXPECT_EQ(std::nullopt, ReadLedgerDay(records, "2028-03-02")->balance);
}

}  // namespace
}  // namespace ravo
