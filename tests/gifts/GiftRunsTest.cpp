// The gift passes against a fake store and publisher, without a window: the list pass with its
// texts, draws, reports, resume row, records and shutdown offer; the exhaustive pass with its rows,
// count, pauses and next start id; and the run that makes one pass after the other.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "gifts/GiftRuns.h"
#include "http/HttpTransport.h"
#include "records/RecordStores.h"
#include "session/RunControl.h"
#include "session/StoreSession.h"
#include "support/FakePauseClock.h"
#include "support/FakeShopStore.h"
#include "support/LedgerRows.h"
#include "support/RecordingSink.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

namespace ravo {
namespace {

// Gift query replies.
std::string Package(const std::string& prizes) { return R"({"giftList":[)" + prizes + R"(],"jshop_token":"tok"})"; }
std::string Prize(const char* type, const char* discount, const char* quota = "0") {
  return std::string(R"({"prizeType":")") + type + R"(","discount":")" + discount + R"(","quota":")" + quota +
         R"(","activityId":"act"})";
}

// "2026-01-31 08:05:09": the time column of an exhaustive row.
bool IsMomentText(const std::string& text) {
  if (text.size() != 19) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char expected = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (expected == '0' ? (text[i] < '0' || text[i] > '9') : text[i] != expected) return false;
  }
  return true;
}

// The rows and messages in a RecordingSink, and the run's other events in one log with the rows
// added, so that their order can be checked.
class RecordingGiftSink : public GiftRunSink {
 public:
  void RowAdded(GiftRow row) override {
    Log("added " + row.shopId);
    rows.RowAdded(std::move(row));
  }
  void RowChanged(int index, GiftRow row) override { rows.RowChanged(index, std::move(row)); }
  void Message(RunMessage message) override {
    Log("message " + message.text);
    rows.Message(std::move(message));
  }
  RunAnswer Ask(RunMessage question) override { return rows.Ask(std::move(question)); }
  RunAnswer OfferShutdown() override {
    Log("shutdown");
    return rows.OfferShutdown();
  }
  void Finished(RunOutcome outcome) override {
    Log("finished " + outcome.message.value_or("(none)"));
    rows.Finished(std::move(outcome));
  }
  void ShowRowsNow() override { Log("rows now"); }
  void NextStartId(std::int64_t id) override { Log("next " + std::to_string(id)); }

  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  test::RecordingSink<GiftRow> rows;

 private:
  void Log(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

class GiftRunsTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    HostRoles hosts;
    for (HostRole role : {HostRole::ShopGiftHost, HostRole::MallHost})
      ASSERT_TRUE(hosts.Set(role, shops.store.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::PublisherApiHost, shops.publisher.HostPort()));
    session = std::make_shared<StoreSession>(hosts);
    session->Cookies().Merge("pt_key=k1");
    input.settings = settings;
    input.progress = progress;
    input.pauses = &pauses;
  }

  // A list of shop ids first..first+count-1, as the window would hand it over.
  void ListShops(int first, int count) {
    input.shopIds.clear();
    for (int i = 0; i < count; ++i) input.shopIds.push_back(std::to_string(first + i));
    Change([count](GiftRunSettings& s) { s.listRows = count; });
  }
  // The form changed, as the window publishes it.
  template <class F>
  void Change(F change) {
    GiftRunSettings s = settings->Get();
    change(s);
    settings->Set(s);
  }
  void Exhaustive(std::int64_t startId, std::int64_t count) {
    Change([&](GiftRunSettings& s) {
      s.listMode = false;
      s.exhaustiveMode = true;
      s.exhaustiveStartId = startId;
      s.exhaustiveCount = count;
    });
  }
  // One run with a fresh sink.
  RecordingGiftSink& Run(const StopToken& stop = {}) {
    sink = std::make_unique<RecordingGiftSink>();
    GiftRun(*session, input, stop, *sink);
    return *sink;
  }

  // The last description and status each list row was given ("" for none).
  std::vector<std::string> Descriptions() const {
    std::vector<std::string> texts(input.shopIds.size());
    for (const auto& change : sink->rows.Changes())
      if (auto text = GiftTexts(change.row).description) texts.at(change.index) = *text;
    return texts;
  }
  std::vector<std::string> Statuses() const {
    std::vector<std::string> texts(input.shopIds.size());
    for (const auto& change : sink->rows.Changes()) texts.at(change.index) = GiftTexts(change.row).status;
    return texts;
  }
  std::vector<std::string> AddedColumn(std::string GiftRow::*member) const {
    std::vector<std::string> texts;
    for (const GiftRow& row : sink->rows.Added()) texts.push_back(row.*member);
    return texts;
  }
  std::vector<std::string> AddedDescriptions() const {
    std::vector<std::string> texts;
    for (const GiftRow& row : sink->rows.Added()) texts.push_back(GiftTexts(row).description.value_or("(none)"));
    return texts;
  }
  std::vector<std::string> AddedStatuses() const {
    std::vector<std::string> texts;
    for (const GiftRow& row : sink->rows.Added()) texts.push_back(GiftTexts(row).status);
    return texts;
  }

  test::FakeShopStore shops;
  test::FakePauseClock pauses;
  std::shared_ptr<StoreSession> session;
  std::shared_ptr<GiftSettingsSnapshot> settings = std::make_shared<GiftSettingsSnapshot>();
  std::shared_ptr<GiftProgress> progress = std::make_shared<GiftProgress>();
  GiftRunInput input;
  std::unique_ptr<RecordingGiftSink> sink;
};

TEST_F(GiftRunsTest, AnEmptyListEndsWithItsMessageOnly) {
  Change([](GiftRunSettings& s) { s.shutdownWanted = true; });
  Run();
  EXPECT_EQ(std::vector<std::string>{"finished 请先获取数据再进行领取操作"}, sink->Events()) << "no shutdown offer";
  EXPECT_EQ(RunOutcome::End::Completed, sink->rows.Outcome()->end);
  EXPECT_EQ(1, progress->lastMode.load());
  EXPECT_TRUE(shops.QueriedShops().empty());
}

TEST_F(GiftRunsTest, ListPassWritesResultsDrawsWhatQualifiesAndReportsEveryPackage) {
  shops.SetGift("2", R"({"msg":"获取礼包信息失败"})");
  shops.SetGift("3", Package(Prize("4", "5") + "," + Prize("0", "10", "99")));
  shops.SetGift("4", Package(Prize("6", "100")));
  shops.SetGift("5", "<html>error</html>");
  shops.SetGift("6", Package(Prize("9", "1")));
  ListShops(1, 6);
  Run();

  EXPECT_EQ((std::vector<std::string>{"店铺未开通礼包", "礼包信息获取失败", "京豆【5】京券【99-10】", "积分【100】",
                                      "店铺查询错误", ""}),
            Descriptions());
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "领取成功", "无京豆跳过", "无礼包", "无京豆跳过"}), Statuses());
  // Each row says it is being worked on, its description left as it is, before its result comes.
  const auto changes = sink->rows.Changes();
  ASSERT_EQ(12u, changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(int(i / 2), changes[i].index);
    EXPECT_EQ(std::to_string(i / 2 + 1), changes[i].row.shopId);
    const GiftRowTexts texts = GiftTexts(changes[i].row);
    EXPECT_EQ(i % 2 == 0, !texts.description);
    if (i % 2 == 0) {
      EXPECT_EQ("正在领取", texts.status);
    }
    EXPECT_EQ("", changes[i].row.time);
  }
  EXPECT_EQ(std::vector<std::string>{"3"}, shops.DrawnShops());
  // Skipped packages are still reported; shops without one are not.
  auto reports = shops.Reports();
  ASSERT_EQ(3u, reports.size());
  EXPECT_NE(std::string::npos, reports[0].find("type=0&"));
  EXPECT_NE(std::string::npos, reports[0].find("shopid=3&"));
  EXPECT_NE(std::string::npos, reports[1].find("shopid=4&"));
  EXPECT_NE(std::string::npos, reports[2].find("shopid=6&"));
  EXPECT_EQ(std::vector<std::string>{"finished 领取完毕，请刷新京豆数据"}, sink->Events());
  EXPECT_EQ(RunOutcome::End::Completed, sink->rows.Outcome()->end);
  EXPECT_EQ(1, progress->resumeRow.load());
  EXPECT_EQ(1, progress->lastMode.load());

  // Beans only off: every package is drawn, and a failed draw says so.
  Change([](GiftRunSettings& s) { s.beansOnly = false; });
  shops.SetDrawReply(R"({"msg":"活动已结束"})");
  Run();
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "领取失败", "领取失败", "无礼包", "领取失败"}), Statuses());
  EXPECT_EQ((std::vector<std::string>{"3", "3", "4", "6"}), shops.DrawnShops());
}

TEST_F(GiftRunsTest, AStoppedPassResumesAtTheFirstRowNotHandledUnlessThatIsTheLastRow) {
  ListShops(1, 10);
  BusyFlag flag;
  std::string stopAt = "4";
  shops.OnShop([&](const std::string& id) {
    if (id == stopAt) flag.RequestStop();
  });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), shops.QueriedShops());
  EXPECT_EQ(5, progress->resumeRow.load());
  for (const auto& change : sink->rows.Changes()) EXPECT_LT(change.index, 4) << "rows from 5 on untouched";
  EXPECT_EQ(RunOutcome::End::Stopped, sink->rows.Outcome()->end);
  EXPECT_EQ(std::vector<std::string>{"finished 领取完毕，请刷新京豆数据"}, sink->Events());

  // The next run goes on at row 5; stopped while row 9 is handled, it leaves row 10, the last row,
  // so the pass after that starts over.
  stopAt = "9";
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  auto queried = shops.QueriedShops();
  EXPECT_EQ((std::vector<std::string>{"5", "6", "7", "8", "9"}), std::vector<std::string>(queried.begin() + 4, queried.end()));
  EXPECT_EQ(1, progress->resumeRow.load());

  // A start row given in the form wins over the resume row.
  stopAt.clear();
  input.startRow = 8;
  Run();
  queried = shops.QueriedShops();
  EXPECT_EQ((std::vector<std::string>{"8", "9", "10"}), std::vector<std::string>(queried.begin() + 9, queried.end()));
  EXPECT_EQ(1, progress->resumeRow.load());

  // A resume row beyond the list handles no row and starts over.
  input.startRow = 0;
  progress->resumeRow = 11;
  Run();
  EXPECT_EQ(12u, shops.QueriedShops().size());
  EXPECT_EQ(1, progress->resumeRow.load());
}

// Stopped at row 4 and at once started again: the new pass starts after the row the stopped one is
// still finishing, and the stopped one's ending leaves the new pass's resume row alone.
TEST_F(GiftRunsTest, AStoppedPassFinishingItsRowLeavesTheNextPassItsResumeRow) {
  ListShops(1, 10);
  BusyFlag flag;
  std::optional<int> seenByNextPass;
  shops.OnShop([&](const std::string& id) {
    if (id != "4") return;
    flag.RequestStop();
    ASSERT_NE(0u, flag.TryAcquire());
    seenByNextPass = progress->ResumeRow();
    progress->resumeRow = 7;  // the next pass has gone on meanwhile
  });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ(std::optional<int>(5), seenByNextPass);
  EXPECT_EQ(4u, shops.QueriedShops().size());
  EXPECT_EQ(7, progress->resumeRow.load());
}

TEST_F(GiftRunsTest, TheResumeRowIsJudgedAgainstTheListAsItIsWhenThePassEnds) {
  ListShops(1, 10);
  BusyFlag flag;
  shops.OnShop([&](const std::string& id) {
    if (id != "4") return;
    flag.RequestStop();
    // The list is replaced by three rows meanwhile.
    Change([](GiftRunSettings& s) { s.listRows = 3; });
  });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ(4u, shops.QueriedShops().size());
  EXPECT_EQ(1, progress->resumeRow.load()) << "row 5 is beyond the list now";
}

TEST_F(GiftRunsTest, ShutdownIsOfferedAfterAListPassWhenWantedAlsoAfterAStop) {
  ListShops(1, 2);
  Run();
  EXPECT_EQ(0, sink->rows.ShutdownOffers());

  // Ticked during the pass: the box is read when the pass ends.
  shops.OnShop([this](const std::string& id) {
    if (id == "2") Change([](GiftRunSettings& s) { s.shutdownWanted = true; });
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"shutdown", "finished 领取完毕，请刷新京豆数据"}), sink->Events());

  BusyFlag flag;
  shops.OnShop([&](const std::string&) { flag.RequestStop(); });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ(5u, shops.QueriedShops().size()) << "stopped after the first shop";
  EXPECT_EQ((std::vector<std::string>{"shutdown", "finished 领取完毕，请刷新京豆数据"}), sink->Events());

  // None after an exhaustive pass.
  shops.OnShop({});
  Exhaustive(1, 1);
  Run();
  EXPECT_EQ((std::vector<std::string>{"added 1", "next 2", "finished 领取完毕，请刷新京豆数据"}), sink->Events());
}

TEST_F(GiftRunsTest, TheIntervalWaitsTheDrawnSecondsAfterEveryShop) {
  ListShops(1, 1);
  struct Case {
    bool on;
    int from, to;
    bool waits;
  };
  // An end below the start waits the start; a start of 0 turns the wait off even when checked.
  for (const Case& c : {Case{true, 1, 0, true}, Case{true, 0, 5, false}, Case{false, 1, 1, false}}) {
    SCOPED_TRACE(std::to_string(c.on) + " " + std::to_string(c.from) + "-" + std::to_string(c.to));
    Change([&](GiftRunSettings& s) {
      s.intervalOn = c.on;
      s.intervalFrom = c.from;
      s.intervalTo = c.to;
    });
    const auto start = std::chrono::steady_clock::now();
    Run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (c.waits) {
      EXPECT_GE(seconds, 0.95);
      EXPECT_LT(seconds, 2.5);
    } else {
      EXPECT_LT(seconds, 0.9);
    }
  }
}

TEST_F(GiftRunsTest, ExhaustivePassAddsRowsAndGivesTheNextStartId) {
  shops.SetGift("501", Package(Prize("4", "2")));
  Exhaustive(500, 3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"500", "501", "502"}), AddedColumn(&GiftRow::shopId));
  EXPECT_EQ((std::vector<std::string>{"店铺未开通礼包", "京豆【2】", "店铺未开通礼包"}), AddedDescriptions());
  EXPECT_EQ((std::vector<std::string>{"无礼包", "领取成功", "无礼包"}), AddedStatuses());
  for (const std::string& time : AddedColumn(&GiftRow::time)) EXPECT_TRUE(IsMomentText(time)) << time;
  EXPECT_TRUE(sink->rows.Changes().empty());
  EXPECT_EQ((std::vector<std::string>{"added 500", "added 501", "added 502", "next 503",
                                      "finished 领取完毕，请刷新京豆数据"}),
            sink->Events());
  EXPECT_EQ(std::vector<std::string>{"501"}, shops.DrawnShops());
  EXPECT_EQ(1u, shops.Reports().size());
  EXPECT_EQ(2, progress->lastMode.load());

  // A count of 0 probes nothing but still gives the start id back.
  Exhaustive(77, 0);
  Run();
  EXPECT_EQ((std::vector<std::string>{"next 77", "finished 领取完毕，请刷新京豆数据"}), sink->Events());
  EXPECT_EQ(3u, shops.QueriedShops().size());
}

TEST_F(GiftRunsTest, ACountChangedDuringAnExhaustivePassMovesItsEnd) {
  Exhaustive(10, 100);
  shops.OnShop([this](const std::string& id) {
    if (id == "11") Change([](GiftRunSettings& s) { s.exhaustiveCount = 3; });
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"10", "11", "12"}), shops.QueriedShops());
  EXPECT_EQ("next 13", sink->Events().at(3));
}

TEST_F(GiftRunsTest, ExhaustiveRowsFoundBeforeAPauseAreShownBeforeIt) {
  Exhaustive(10, 1);
  Change([](GiftRunSettings& s) {
    s.intervalOn = true;
    s.intervalFrom = 1;
    s.intervalTo = 1;
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"added 10", "rows now", "next 11", "finished 领取完毕，请刷新京豆数据"}),
            sink->Events());
}

TEST_F(GiftRunsTest, ExhaustiveModeChosenDuringAListPassFollowsInTheSameRun) {
  ListShops(1, 3);
  Change([](GiftRunSettings& s) {
    s.exhaustiveStartId = 700;
    s.exhaustiveCount = 2;
  });
  shops.OnShop([this](const std::string& id) {
    if (id == "2") Change([](GiftRunSettings& s) {
        s.listMode = false;
        s.exhaustiveMode = true;
      });
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "700", "701"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"message 领取完毕，请刷新京豆数据", "added 700", "added 701", "next 702",
                                      "finished 领取完毕，请刷新京豆数据"}),
            sink->Events());
  EXPECT_EQ(2, progress->lastMode.load());

  // Stopped during the list pass: the exhaustive pass probes nothing but still ends the regular way.
  Change([](GiftRunSettings& s) {
    s.listMode = true;
    s.exhaustiveMode = false;
    s.exhaustiveStartId = 702;  // as the window wrote it back
  });
  BusyFlag flag;
  shops.OnShop([&](const std::string& id) {
    if (id != "2") return;
    Change([](GiftRunSettings& s) {
      s.listMode = false;
      s.exhaustiveMode = true;
    });
    flag.RequestStop();
  });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ(7u, shops.QueriedShops().size());
  EXPECT_EQ((std::vector<std::string>{"message 领取完毕，请刷新京豆数据", "next 702", "finished 领取完毕，请刷新京豆数据"}),
            sink->Events());
  EXPECT_EQ(RunOutcome::End::Stopped, sink->rows.Outcome()->end);
}

TEST_F(GiftRunsTest, AnEmptyListBeforeAnExhaustivePassShowsItsMessageFirst) {
  Change([](GiftRunSettings& s) {
    s.exhaustiveMode = true;  // both read true: the list pass, then the exhaustive pass
    s.exhaustiveStartId = 5;
  });
  Run();
  EXPECT_EQ((std::vector<std::string>{"message 请先获取数据再进行领取操作", "next 5", "finished 领取完毕，请刷新京豆数据"}),
            sink->Events());
}

TEST_F(GiftRunsTest, ListPassSkipsShopsTheAccountCollectedFromAndRecordsThoseTheStoreAnswered) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  ASSERT_TRUE(records.AddShop(2, "2026-01-01 08:00:00"));
  input.records = &records;
  ListShops(1, 3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "3"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"店铺未开通礼包", "该账号领过此店铺", "店铺未开通礼包"}), Descriptions());
  EXPECT_EQ((std::vector<std::string>{"无礼包", "重复跳过", "无礼包"}), Statuses());
  EXPECT_EQ(5u, sink->rows.Changes().size()) << "a skipped row is not worked on first";
  EXPECT_TRUE(records.HasShop(1));
  EXPECT_TRUE(records.HasShop(3));

  // A query the store did not answer leaves no record.
  ASSERT_TRUE(records.ClearShops());
  // Cut off in the middle of its body.
  shops.store.Enqueue(test::Reply::Ok(std::string(100, 'x')).ResetAfter(10));
  Run();
  EXPECT_EQ((std::vector<std::string>{"店铺查询错误", "店铺未开通礼包", "店铺未开通礼包"}), Descriptions());
  EXPECT_FALSE(records.HasShop(1));
  EXPECT_TRUE(records.HasShop(2));
  EXPECT_TRUE(records.HasShop(3));

  // A closed store is neither consulted nor extended.
  records.Close();
  const size_t before = shops.QueriedShops().size();
  Run();
  EXPECT_EQ(before + 3, shops.QueriedShops().size());
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  EXPECT_FALSE(records.HasShop(1)) << "not recorded while the store was closed";
}

// Every way a shop of the list pass can end, and whether the store's answer settles it: a settled
// shop is recorded and the next pass skips it; any other is queried, and drawn, again, or its beans
// would be lost for good.
TEST_F(GiftRunsTest, OnlyShopsTheStoreSettledAreRecordedAndTheNextPassTriesTheOthersAgain) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  ListShops(1, 1);

  const std::string beans = Package(Prize("4", "5"));
  const std::string points = Package(Prize("6", "100"));
  const std::string drawn = R"({"msg":"领取成功"})";
  const std::string refused = R"({"msg":"领取失败"})";
  struct Case {
    const char* name;
    test::Reply query;
    std::string draw;
    bool beansOnly;
    const char* description;
    const char* status;
    bool recorded;
  };
  const Case cases[] = {
      {"no package", test::Reply::Ok(test::FakeShopStore::kNoPackage), drawn, true, "店铺未开通礼包", "无礼包", true},
      {"drawn", test::Reply::Ok(beans), drawn, true, "京豆【5】", "领取成功", true},
      {"no beans, beans only", test::Reply::Ok(points), drawn, true, "积分【100】", "无京豆跳过", true},
      {"a coupon naming beans, beans only", test::Reply::Ok(Package(Prize("0", "1", "京豆【9】"))), drawn, true,
       "京券【京豆【9】-1】", "无京豆跳过", true},
      {"all packages, drawn", test::Reply::Ok(points), drawn, false, "积分【100】", "领取成功", true},
      {"draw failed", test::Reply::Ok(beans), refused, true, "京豆【5】", "领取失败", false},
      {"all packages, draw failed", test::Reply::Ok(points), refused, false, "积分【100】", "领取失败", false},
      {"package unreadable", test::Reply::Ok(R"({"msg":"获取礼包信息失败"})"), drawn, true, "礼包信息获取失败", "无礼包",
       false},
      {"reply not understood", test::Reply::Ok("<html>error</html>"), drawn, true, "店铺查询错误", "无礼包", false},
      {"no answer", test::Reply::Ok(std::string(100, 'x')).ResetAfter(10), drawn, true, "店铺查询错误", "无礼包", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(records.ClearShops());
    ASSERT_TRUE(records.ForgetFollows({1}));
    shops.SetGiftReply("1", c.query);
    shops.SetDrawReply(c.draw);
    Change([&c](GiftRunSettings& s) { s.beansOnly = c.beansOnly; });
    const bool drawsThisPackage = std::string(c.status) == "领取成功" || std::string(c.status) == "领取失败";

    const size_t queries = shops.QueriedShops().size();
    const size_t draws = shops.DrawnShops().size();
    Run();
    EXPECT_EQ(std::vector<std::string>{c.description}, Descriptions());
    EXPECT_EQ(std::vector<std::string>{c.status}, Statuses());
    EXPECT_EQ(c.recorded, records.HasShop(1));
    // Only a drawn package followed the shop.
    EXPECT_EQ(std::string(c.status) == "领取成功" ? std::vector<std::int64_t>{1} : std::vector<std::int64_t>{},
              records.FollowedShops().shopIds);
    ASSERT_GT(shops.QueriedShops().size(), queries);
    EXPECT_EQ(draws + (drawsThisPackage ? 1 : 0), shops.DrawnShops().size());

    // The next pass.
    const size_t queriesBefore = shops.QueriedShops().size();
    const size_t drawsBefore = shops.DrawnShops().size();
    Run();
    if (c.recorded) {
      EXPECT_EQ(std::vector<std::string>{"重复跳过"}, Statuses());
      EXPECT_EQ(queriesBefore, shops.QueriedShops().size());
      EXPECT_EQ(drawsBefore, shops.DrawnShops().size());
    } else {
      EXPECT_EQ(std::vector<std::string>{c.status}, Statuses());
      EXPECT_GT(shops.QueriedShops().size(), queriesBefore);
      EXPECT_EQ(drawsBefore + (drawsThisPackage ? 1 : 0), shops.DrawnShops().size());
    }
  }
}

TEST_F(GiftRunsTest, AnExhaustivePassRecordsTheShopsItsDrawsFollowed) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  shops.SetGift("5", Package(Prize("4", "5")));
  shops.SetGift("7", Package(Prize("4", "2")));
  shops.SetDrawReply(R"({"msg":"领取成功"})");
  Exhaustive(5, 3);
  Run();
  EXPECT_EQ((std::vector<std::string>{"5", "7"}), shops.DrawnShops());
  EXPECT_EQ((std::vector<std::int64_t>{5, 7}), records.FollowedShops().shopIds);
}

template <class T>
std::vector<T> From(const std::vector<T>& all, size_t first) {
  return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
}

// A store that throttles from the third shop on, in each of its forms: the query is asked again
// after pauses that double within their spread, the fifth refusal in a row stops the pass, and the
// shop it was asking for, like every later one, is neither recorded nor counted as done.
TEST_F(GiftRunsTest, AThrottlingStoreIsAskedAgainAfterGrowingPausesUntilThePassStops) {
  using namespace std::chrono_literals;
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  ListShops(1, 6);
  for (const test::ThrottleForm& form : test::ThrottleForms()) {
    SCOPED_TRACE(form.name);
    ASSERT_TRUE(records.ClearShops());
    progress->resumeRow = 1;
    shops.ThrottleFrom("3", form.reply);
    const size_t queried = shops.QueriedShops().size();
    const size_t paused = pauses.Pauses().size();
    Run();

    EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "3", "3", "3", "3"}), From(shops.QueriedShops(), queried));
    const auto waits = From(pauses.Pauses(), paused);
    const std::chrono::milliseconds lengths[] = {30s, 60s, 120s, 240s};
    ASSERT_EQ(4u, waits.size());
    for (size_t i = 0; i < waits.size(); ++i) {
      EXPECT_GE(waits[i], lengths[i] * 8 / 10) << i;
      EXPECT_LE(waits[i], lengths[i] * 12 / 10) << i;
    }
    EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "未领取", "", "", ""}), Statuses());
    EXPECT_TRUE(records.HasShop(1));
    EXPECT_TRUE(records.HasShop(2));
    EXPECT_FALSE(records.HasShop(3));
    EXPECT_EQ(3, progress->resumeRow.load()) << "the next pass starts with the shop not finished";

    const std::optional<RunOutcome> outcome = sink->rows.Outcome();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(RunOutcome::End::Stopped, outcome->end);
    EXPECT_EQ("京东暂时限制了请求，已暂停：完成 2/6，稍后再试", outcome->message.value_or(""));
    ASSERT_TRUE(outcome->throttled);
    EXPECT_EQ(2, outcome->throttled->done);
    EXPECT_EQ(6, outcome->throttled->total);
    EXPECT_EQ(test::FakePauseClock::kNow + 10min, outcome->throttled->retryAt);
  }

  // A store that lets up after two refusals: the pass goes on with the same shop and to the end.
  ASSERT_TRUE(records.ClearShops());
  progress->resumeRow = 1;
  shops.ThrottleFrom("3", test::Reply::WithStatus(429), 2);
  const size_t queried = shops.QueriedShops().size();
  const size_t paused = pauses.Pauses().size();
  Run();
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "3", "3", "4", "5", "6"}), From(shops.QueriedShops(), queried));
  EXPECT_EQ(2u, From(pauses.Pauses(), paused).size());
  EXPECT_EQ(std::vector<std::string>(6, "无礼包"), Statuses());
  EXPECT_TRUE(records.HasShop(3));
  EXPECT_EQ("领取完毕，请刷新京豆数据", sink->rows.Outcome()->message.value_or(""));
  EXPECT_FALSE(sink->rows.Outcome()->throttled);
}

TEST_F(GiftRunsTest, AThrottledDrawIsNeverSentAgainAndCountsAsFailed) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  ListShops(1, 6);
  for (int shop = 1; shop <= 6; ++shop) shops.SetGift(std::to_string(shop), Package(Prize("4", "5")));
  shops.SetDrawAnswer(test::Reply::WithStatus(403));
  Run();
  // One draw for each shop the pass got to; the fifth refusal in a row ends it before the sixth.
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), shops.DrawnShops());
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "5"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"领取失败", "领取失败", "领取失败", "领取失败", "领取失败", ""}), Statuses());
  EXPECT_EQ(4u, pauses.Pauses().size());
  for (int shop = 1; shop <= 6; ++shop) EXPECT_FALSE(records.HasShop(shop)) << shop;
  EXPECT_EQ(6, progress->resumeRow.load());
  EXPECT_EQ("京东暂时限制了请求，已暂停：完成 5/6，稍后再试", sink->rows.Outcome()->message.value_or(""));
}

TEST_F(GiftRunsTest, AStopDuringAPauseLeavesTheShopForTheNextPass) {
  ListShops(1, 6);
  shops.ThrottleFrom("3", test::Reply::WithStatus(503));
  BusyFlag flag;
  pauses.OnPause([&flag] { flag.RequestStop(); });
  Run(StopToken(&flag, flag.TryAcquire(), session, nullptr));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), shops.QueriedShops());
  EXPECT_EQ((std::vector<std::string>{"无礼包", "无礼包", "未领取", "", "", ""}), Statuses());
  EXPECT_EQ(3, progress->resumeRow.load());
  EXPECT_EQ(RunOutcome::End::Stopped, sink->rows.Outcome()->end);
  EXPECT_EQ("领取完毕，请刷新京豆数据", sink->rows.Outcome()->message.value_or(""));
  EXPECT_FALSE(sink->rows.Outcome()->throttled) << "stopped by the person, not by the store";
}

TEST_F(GiftRunsTest, AnExhaustivePassTheStoreStopsStartsNextAtTheIdItCouldNotProbe) {
  Exhaustive(100, 5);
  shops.ThrottleFrom("102", test::Reply::Ok(R"({"msg":"操作太频繁"})"));
  Run();
  EXPECT_EQ((std::vector<std::string>{"100", "101"}), AddedColumn(&GiftRow::shopId));
  EXPECT_EQ((std::vector<std::string>{"added 100", "added 101", "next 102",
                                      "finished 京东暂时限制了请求，已暂停：完成 2/5，稍后再试"}),
            sink->Events());
  ASSERT_TRUE(sink->rows.Outcome()->throttled);
}

// Each pass leaves in the ledger the gifts it collected, with the source that found them, and
// itself with its shops counted by how they ended; a run whose records are closed runs as one
// without records and writes nothing.
TEST_F(GiftRunsTest, APassWritesItsGiftsWithTheirSourceAndItselfWithItsCounts) {
  shops.SetGift("2", Package(Prize("4", "5") + "," + Prize("0", "10", "99")));
  shops.SetGift("3", Package(Prize("4", "7")));
  shops.SetGift("4", Package(Prize("6", "100")));
  shops.SetGift("5", "<html>error</html>");
  struct Case {
    const char* name;
    bool list;
    const char* source;
    const char* kind;
    const char* skipped;
  };
  for (const Case& c : {Case{"list", true, "0", "0", "2"}, Case{"exhaustive", false, "1", "1", "1"}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::filesystem::path file = dir / "records.sqlite";
    RecordStores records;
    ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(file, "jd_nick").status);
    ASSERT_TRUE(records.AddShop(6, "2026-01-01 08:00:00"));
    input.records = &records;
    Change([](GiftRunSettings& s) { s = GiftRunSettings{.listRows = s.listRows}; });
    if (c.list)
      ListShops(1, 6);
    else
      Exhaustive(1, 5);
    Run();
    const RunOutcome expected = *sink->rows.Outcome();
    const std::vector<std::string> events = sink->Events();

    EXPECT_EQ((std::vector<std::string>{std::string("2|5|1|") + c.source, std::string("3|7|0|") + c.source}),
              test::LedgerRows(file, "SELECT shopid, beans, coupons, source FROM gift ORDER BY shopid"));
    const std::vector<std::string> passes = test::LedgerRows(
        file, "SELECT kind, gained, empty, skipped, failed, beans, end_kind, why, started_at <= ended_at FROM pass");
    EXPECT_EQ(std::vector<std::string>{std::string(c.kind) + "|2|1|" + c.skipped + "|1|12|0|领取完毕，请刷新京豆数据|1"},
              passes);
    const RecordStores::DaysOutcome days = records.ReadDays("0000-01-01", "9999-12-31");
    ASSERT_EQ(1u, days.days.size());
    EXPECT_EQ(2, days.days[0].gifts);
    EXPECT_EQ(1, days.days[0].coupons);
    EXPECT_EQ(c.list ? 12 : 0, days.days[0].giftListBeans);
    EXPECT_EQ(c.list ? 0 : 12, days.days[0].probeBeans);
    EXPECT_EQ(1, days.days[0].passes);
    if (c.list) {
      EXPECT_TRUE(records.HasShop(2) && records.HasShop(3));
    }

    // Closed records: the same pass, the same end, nothing written.
    records.Close();
    Run();
    EXPECT_EQ(expected.end, sink->rows.Outcome()->end);
    EXPECT_EQ(expected.message, sink->rows.Outcome()->message);
    EXPECT_EQ(events, sink->Events());
    EXPECT_EQ(std::vector<std::string>{"2"}, test::LedgerRows(file, "SELECT COUNT(*) FROM gift"));
    EXPECT_EQ(std::vector<std::string>{"1"}, test::LedgerRows(file, "SELECT COUNT(*) FROM pass"));
    input.records = nullptr;
  }
}

// A pass the store's throttling stopped says so in the ledger, with the words the person read.
TEST_F(GiftRunsTest, AThrottledPassIsRecordedAsThrottledWithItsMessage) {
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(RecordStores::OpenStatus::Failed, records.Open(dir / "records.sqlite", "jd_nick").status);
  input.records = &records;
  shops.ThrottleFrom("2", test::Reply::WithStatus(429));
  ListShops(1, 3);
  Run();
  ASSERT_TRUE(sink->rows.Outcome()->throttled);
  EXPECT_EQ(std::vector<std::string>{"0|1|0|0|4|" + *sink->rows.Outcome()->message},
            test::LedgerRows(dir / "records.sqlite", "SELECT kind, empty, gained, failed, end_kind, why FROM pass"));
}

}  // namespace
}  // namespace ravo
