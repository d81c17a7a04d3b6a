// The trial application run against a fake store over TLS: skipped rows, the wait before every row
// but the first, the shop follow and application requests with the session, the reply's status,
// the product follow, the settings read as they stand, the shutdown offer, the end of a run on a
// stop, a logout or closing, and the account's records of applied trials.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/HttpTransport.h"
#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "support/FakePauseClock.h"
#include "support/FakeTrialStore.h"
#include "support/LedgerRows.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "trials/TrialApi.h"
#include "trials/TrialRuns.h"

namespace ravo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A recording sink that lets a test act when a row changes, on the run's thread.
class WatchingSink : public test::RecordingSink<TrialStatusRow> {
 public:
  std::function<void(int, const std::string&)> onChange;
  void RowChanged(int index, TrialStatusRow row) override {
    if (onChange) onChange(index, TrialStatusText(row));
    test::RecordingSink<TrialStatusRow>::RowChanged(index, std::move(row));
  }
};

class TrialApplyRunTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    HostRoles hosts;
    for (HostRole role : {HostRole::TryHost, HostRole::FollowSoaHost, HostRole::FollowHost})
      ASSERT_TRUE(hosts.Set(role, store.tls.HostPort()));
    session = std::make_shared<StoreSession>(hosts);
    session->Cookies().Merge("pt_key=secret; pt_pin=me");
    input.settings = settings;
    input.pauses = &pauses;
  }

  // n offers with ids 101.., products 201.. and shops 301..; the given rows checked.
  void AddItems(int n, std::initializer_list<int> checked) {
    for (int i = 1; i <= n; ++i) {
      TrialApplyItem item;
      item.offer.id = std::to_string(100 + i);
      item.offer.name = "商品" + std::to_string(i);
      item.offer.skuId = std::to_string(200 + i);
      item.offer.shopId = std::to_string(300 + i);
      input.items.push_back(item);
    }
    for (int row : checked) input.items.at(static_cast<size_t>(row)).checked = true;
  }
  void Set(const std::function<void(TrialApplySettings&)>& change) { settings->Update(change); }
  void Run(const StopToken& stop = {}) { TrialApplyRun(*session, input, stop, sink); }
  // The last status each row was given; "" for a row never touched.
  std::vector<std::string> Statuses() const {
    std::vector<std::string> statuses(input.items.size());
    for (const auto& change : sink.Changes()) statuses.at(static_cast<size_t>(change.index)) = TrialStatusText(change.row);
    return statuses;
  }
  std::vector<std::pair<int, std::string>> ChangeList() const {
    std::vector<std::pair<int, std::string>> changes;
    for (const auto& change : sink.Changes()) changes.emplace_back(change.index, TrialStatusText(change.row));
    return changes;
  }

  test::FakeTrialStore store;
  test::FakePauseClock pauses;
  std::shared_ptr<StoreSession> session;
  std::shared_ptr<LiveValue<TrialApplySettings>> settings = std::make_shared<LiveValue<TrialApplySettings>>();
  TrialApplyInput input;
  WatchingSink sink;
};

TEST_F(TrialApplyRunTest, UncheckedRowsAreSkippedAndOnlyLaterRowsWait) {
  store.SetApplyReply(R"({"success":true,"message":"申请成功！"})");
  AddItems(3, {2});
  Set([](TrialApplySettings& s) { s.intervalSeconds = 1; });
  size_t appliedWhileWaiting = 99;
  sink.onChange = [&](int, const std::string& status) {
    if (status == "等待1秒") appliedWhileWaiting = store.AppliedIds().size();
  };
  const auto start = Clock::now();
  Run();
  EXPECT_GE(Clock::now() - start, 1s);
  // Rows 1 and 2 are skipped at once; row 3 waits the interval before its application.
  EXPECT_EQ(ChangeList(), (std::vector<std::pair<int, std::string>>{
                              {0, "跳过申请"}, {1, "跳过申请"}, {2, "等待1秒"}, {2, "申请成功"}}));
  EXPECT_EQ(appliedWhileWaiting, 0u);
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(sink.Outcome()->end, RunOutcome::End::Completed);
  EXPECT_FALSE(sink.Outcome()->message);

  // The shop is followed before the application, both with the session and over TLS.
  const std::vector<test::RecordedRequest> requests = store.tls.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Path(), "/rpc/shardVender/follow");
  // The trial host's name, its port's colon escaped.
  EXPECT_EQ(test::QueryValue(requests[0].target, "sysName"), "127.0.0.1%3A" + std::to_string(store.tls.Port()));
  EXPECT_EQ(test::QueryValue(requests[0].target, "venderId"), "303");
  EXPECT_EQ(test::QueryValue(requests[0].target, "_").size(), 13u);
  EXPECT_EQ(requests[1].target, "/migrate/apply?activityId=103&source=0");
  for (const test::RecordedRequest& r : requests) EXPECT_EQ(r.Header("Cookie").value_or(""), "pt_key=secret; pt_pin=me");
  // Without the follow setting no product is followed.
  EXPECT_TRUE(store.RequestsTo("/product/followProduct.action").empty());
  EXPECT_TRUE(store.listing.Requests().empty());
}

TEST_F(TrialApplyRunTest, AFirstRowCheckedIsAppliedForAtOnceAndASuccessFollowsTheProduct) {
  store.SetApplyReply("申请成功");
  AddItems(2, {0});
  Set([](TrialApplySettings& s) {
    s.intervalSeconds = 3;
    s.followProduct = true;
  });
  const auto start = Clock::now();
  Run();
  EXPECT_LT(Clock::now() - start, 2500ms);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"申请成功", "跳过申请"}));
  const std::vector<test::RecordedRequest> follows = store.RequestsTo("/product/followProduct.action");
  ASSERT_EQ(follows.size(), 1u);
  EXPECT_EQ(test::QueryValue(follows[0].target, "productId"), "201");
  const std::string t = test::QueryValue(follows[0].target, "t");
  EXPECT_EQ(t.size(), 18u);
  EXPECT_EQ(t.substr(0, 2), "0.");
  EXPECT_EQ(t.find_first_not_of("0123456789", 2), std::string::npos);
}

TEST_F(TrialApplyRunTest, ReplyClassificationTakesTheFirstMatchInOrder) {
  using Outcome = TrialApplyOutcome;
  struct Case {
    const char* reply;
    Outcome answer;
    const char* status;
  };
  const std::vector<Case> cases{{"申请成功 重复申请", Outcome::Succeeded, "申请成功"},
                                {"您已重复申请，请先登陆", Outcome::Repeated, "重复申请"},
                                {"请先登陆 操作不要太快哦", Outcome::NotLoggedIn, "未登陆"},
                                {"操作不要太快哦", Outcome::TooFast, "频繁操作"},
                                {"活动已结束", Outcome::Failed, "申请失败"},
                                {"", Outcome::Failed, "申请失败"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyApplyReply(c.reply), c.answer) << c.reply;
    EXPECT_EQ(TrialStatusText({c.answer, 0}), c.status) << c.reply;
  }
  // The run reports what the store's reply classifies to; no follow after anything but a success.
  store.SetApplyReply("请先登陆");
  Set([](TrialApplySettings& s) { s.followProduct = true; });
  AddItems(1, {0});
  Run();
  EXPECT_EQ(Statuses(), std::vector<std::string>{"未登陆"});
  EXPECT_TRUE(store.RequestsTo("/product/followProduct.action").empty());
  for (const Case& c : cases) {
    store.SetApplyReply(c.reply);
    Run();
    EXPECT_EQ(Statuses(), std::vector<std::string>{c.status}) << c.reply;
  }
}

// An application, or the shop follow before it, that the store throttles is never sent again: the
// row reads "频繁操作", nothing is recorded, and the fifth refusal in a row ends the run.
TEST_F(TrialApplyRunTest, ThrottledApplicationsAreNotSentAgainAndTheFifthInARowStopsTheRun) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  AddItems(7, {0, 1, 2, 3, 4, 5, 6});
  struct Case {
    const char* name;
    test::Reply apply;
    test::Reply follow;
    std::vector<std::string> applied;
  };
  const std::vector<std::string> five{"101", "102", "103", "104", "105"};
  const Case cases[] = {
      {"the store's own words", test::Reply::Ok("操作不要太快哦"), test::Reply::Ok("{}"), five},
      {"a refusing status", test::Reply::WithStatus(429, "申请成功"), test::Reply::Ok("{}"), five},
      {"a throttled shop follow", test::Reply::Ok("申请成功"), test::Reply::WithStatus(403), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeTrialStore throttling;
    HostRoles hosts;
    for (HostRole role : {HostRole::TryHost, HostRole::FollowSoaHost, HostRole::FollowHost})
      ASSERT_TRUE(hosts.Set(role, throttling.tls.HostPort()));
    auto own = std::make_shared<StoreSession>(hosts);
    throttling.SetApplyAnswer(c.apply);
    throttling.SetShopFollowAnswer(c.follow);
    test::FakePauseClock clock;
    input.pauses = &clock;
    WatchingSink rows;
    TrialApplyRun(*own, input, {}, rows);

    EXPECT_EQ(c.applied, throttling.AppliedIds());
    EXPECT_EQ(5u, throttling.RequestsTo("/rpc/shardVender/follow").size());
    std::vector<std::string> statuses(7);
    for (const auto& change : rows.Changes()) statuses.at(static_cast<size_t>(change.index)) = TrialStatusText(change.row);
    EXPECT_EQ((std::vector<std::string>{"频繁操作", "频繁操作", "频繁操作", "频繁操作", "频繁操作", "", ""}), statuses);
    for (int id = 101; id <= 107; ++id) EXPECT_FALSE(records.HasTrial(id)) << id;
    EXPECT_EQ(4u, clock.Pauses().size());
    ASSERT_TRUE(rows.Outcome());
    EXPECT_EQ(RunOutcome::End::Stopped, rows.Outcome()->end);
    EXPECT_EQ("京东暂时限制了请求，已暂停：完成 5/7，稍后再试", rows.Outcome()->message.value_or(""));
  }
}

TEST_F(TrialApplyRunTest, AnEmptyListEndsAtOnceAskingForAFetch) {
  Set([](TrialApplySettings& s) { s.shutdownWanted = true; });
  Run();
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(sink.Outcome()->message, std::optional<std::string>("请先获取试用商品再进行申请操作"));
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_EQ(sink.ShutdownOffers(), 0);
  EXPECT_TRUE(store.tls.Requests().empty());
}

TEST_F(TrialApplyRunTest, AWantedShutdownIsRefusedWhenNothingWasAppliedFor) {
  Set([](TrialApplySettings& s) { s.shutdownWanted = true; });
  AddItems(2, {});
  Run();
  EXPECT_EQ(sink.Messages(), std::vector<std::string>{"你一个都没选就申请了，还敢点自动关机，你是真的皮"});
  EXPECT_EQ(sink.ShutdownOffers(), 0);
  EXPECT_TRUE(store.AppliedIds().empty());
  ASSERT_TRUE(sink.Outcome());
  EXPECT_FALSE(sink.Outcome()->message);  // the run's own closing message follows
}

TEST_F(TrialApplyRunTest, StoppingAfterAnApplicationStillOffersTheShutdown) {
  store.SetApplyReply("申请成功");
  Set([](TrialApplySettings& s) {
    s.intervalSeconds = 1;
    s.shutdownWanted = true;
  });
  AddItems(3, {0, 1, 2});
  BusyFlag flag;
  const BusyFlag::Token token = flag.TryAcquire();
  sink.onChange = [&](int index, const std::string& status) {
    if (index == 1 && status == "等待1秒") flag.RequestStop();
  };
  Run(StopToken(&flag, token, session, nullptr));
  // The row under way is finished, its wait included; the third is not started.
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"申请成功", "申请成功", ""}));
  EXPECT_EQ(store.AppliedIds(), (std::vector<std::string>{"101", "102"}));
  EXPECT_EQ(sink.ShutdownOffers(), 1);
  EXPECT_TRUE(sink.Messages().empty());
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(sink.Outcome()->end, RunOutcome::End::Stopped);
  EXPECT_FALSE(sink.Outcome()->message);
}

TEST_F(TrialApplyRunTest, SettingsChangedDuringTheRunCountFromTheNextRow) {
  store.SetApplyReply("申请成功");
  AddItems(3, {0, 1, 2});
  // After the first row: a wait of one second and the product follow; the shutdown box is checked
  // during the last row.
  sink.onChange = [&](int index, const std::string& status) {
    if (index == 0 && status == "申请成功") Set([](TrialApplySettings& s) {
      s.intervalSeconds = 1;
      s.followProduct = true;
    });
    if (index == 2 && status == "等待1秒") Set([](TrialApplySettings& s) { s.shutdownWanted = true; });
  };
  Run();
  EXPECT_EQ(ChangeList(), (std::vector<std::pair<int, std::string>>{
                              {0, "申请成功"}, {1, "等待1秒"}, {1, "申请成功"}, {2, "等待1秒"}, {2, "申请成功"}}));
  std::vector<std::string> followed;
  for (const auto& r : store.RequestsTo("/product/followProduct.action"))
    followed.push_back(test::QueryValue(r.target, "productId"));
  EXPECT_EQ(followed, (std::vector<std::string>{"202", "203"}));
  EXPECT_EQ(sink.ShutdownOffers(), 1);
}

// Closing cuts the wait short and ends the run without applying and without a shutdown offer; a
// logout ends it without applying, and what was applied for still leads to the offer.
TEST_F(TrialApplyRunTest, ClosingOrALogoutDuringTheWaitEndsTheRunWithoutItsApplication) {
  store.SetApplyReply("申请成功");
  Set([](TrialApplySettings& s) {
    s.randomInterval = true;  // five to ten seconds
    s.shutdownWanted = true;
  });
  AddItems(2, {0, 1});
  auto life = std::make_shared<Lifetime>();
  std::thread ender;
  sink.onChange = [&](int index, const std::string& status) {
    if (index != 1 || status.rfind("等待", 0) != 0) return;
    const int seconds = std::stoi(status.substr(std::string("等待").size()));
    EXPECT_GE(seconds, 5);
    EXPECT_LE(seconds, 10);
    ender = std::thread([life] {
      std::this_thread::sleep_for(100ms);
      life->End();
    });
  };
  const auto start = Clock::now();
  Run(StopToken(session, life));
  ender.join();
  EXPECT_LT(Clock::now() - start, 4s);
  EXPECT_EQ(store.AppliedIds(), std::vector<std::string>{"101"});
  EXPECT_EQ(Statuses()[0], "申请成功");
  EXPECT_EQ(sink.ShutdownOffers(), 0);
  ASSERT_TRUE(sink.Outcome());
  EXPECT_EQ(sink.Outcome()->end, RunOutcome::End::Stopped);

  // A logout: the session ends during the wait, which the run then sits out.
  WatchingSink second;
  Set([](TrialApplySettings& s) {
    s.randomInterval = false;
    s.intervalSeconds = 1;
  });
  second.onChange = [&](int index, const std::string& status) {
    if (index == 1 && status == "等待1秒") session->End();
  };
  TrialApplyRun(*session, input, StopToken(session, std::make_shared<Lifetime>()), second);
  EXPECT_EQ(store.AppliedIds(), (std::vector<std::string>{"101", "101"}));
  EXPECT_EQ(second.ShutdownOffers(), 1);
  ASSERT_TRUE(second.Outcome());
  EXPECT_EQ(second.Outcome()->end, RunOutcome::End::Stopped);
}

TEST_F(TrialApplyRunTest, AppliedTrialsAreRecordedOnlyWhenTheyCountAsAppliedFor) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(records.Open(dir / "records.sqlite", "tester").status, RecordStores::OpenStatus::Failed);
  input.records = &records;
  store.SetApplyReply("申请成功");
  AddItems(4, {0, 2});
  Run();
  EXPECT_TRUE(records.HasTrial(101));
  EXPECT_TRUE(records.HasTrial(103));
  EXPECT_FALSE(records.HasTrial(102));

  // The single application: a failure is not recorded, a repeated one is; neither follows the
  // product, whatever the run's settings say.
  Set([](TrialApplySettings& s) { s.followProduct = true; });
  store.SetApplyReply("活动已结束");
  EXPECT_EQ(ApplyForOffer(*session, input.items[1].offer, &records).outcome, TrialApplyOutcome::Failed);
  EXPECT_FALSE(records.HasTrial(102));
  store.SetApplyReply("重复申请");
  EXPECT_EQ(ApplyForOffer(*session, input.items[3].offer, &records).outcome, TrialApplyOutcome::Repeated);
  EXPECT_TRUE(records.HasTrial(104));
  EXPECT_TRUE(store.RequestsTo("/product/followProduct.action").empty());
  // Every application followed its shop first, whatever its answer: each is a follow of ours, by the
  // id the follow went out with.
  EXPECT_EQ(records.FollowedShops().shopIds, (std::vector<std::int64_t>{301, 302, 303, 304}));
  EXPECT_EQ(store.RequestsTo("/rpc/shardVender/follow").size(), 4u);
  // Closed records take nothing and are no reason to fail.
  store.SetApplyReply("申请成功");
  records.Close();
  EXPECT_EQ(ApplyForOffer(*session, input.items[1].offer, &records).outcome, TrialApplyOutcome::Succeeded);
  EXPECT_EQ(ApplyForOffer(*session, input.items[1].offer, nullptr).outcome, TrialApplyOutcome::Succeeded);
}

// The ledger keeps every application the store answered, with its answer, from the run and from
// the single application alike, and the run with its rows counted by how they ended.
TEST_F(TrialApplyRunTest, EveryAnsweredApplicationIsRecordedWithItsAnswer) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(records.Open(dir / "records.sqlite", "tester").status, RecordStores::OpenStatus::Failed);
  input.records = &records;
  store.SetApplyReply("申请成功");
  AddItems(3, {0, 2});
  Run();
  store.SetApplyReply("活动已结束");
  ApplyForOffer(*session, input.items[1].offer, &records);
  store.SetApplyReply("重复申请");
  ApplyForOffer(*session, input.items[1].offer, &records);
  // No answer: nothing is known of the application.
  store.tls.Enqueue(test::Reply::Reset());
  store.tls.Enqueue(test::Reply::Reset());
  ApplyForOffer(*session, input.items[1].offer, &records);

  const std::filesystem::path file = dir / "records.sqlite";
  EXPECT_EQ((std::vector<std::string>{"101|1|申请成功", "103|1|申请成功", "102|0|申请失败", "102|0|重复申请"}),
            test::LedgerRows(file, "SELECT tryid, accepted, answer FROM application ORDER BY rowid"));
  EXPECT_EQ(std::vector<std::string>{"3|2|0|1|0|0"},
            test::LedgerRows(file, "SELECT kind, gained, empty, skipped, failed, end_kind FROM pass"));
  const RecordStores::DaysOutcome days = records.ReadDays("0000-01-01", "9999-12-31");
  ASSERT_EQ(1u, days.days.size());
  EXPECT_EQ(4, days.days[0].applications);
  EXPECT_EQ(2, days.days[0].accepted);
}

}  // namespace
}  // namespace ravo
