// Unfollowing only the shops the records say the program followed, against a fake store that
// follows more: what is sent, in which batches, and what the records keep afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/RecordStores.h"
#include "session/StoreSession.h"
#include "support/FakeFollowStore.h"
#include "support/FakePauseClock.h"
#include "support/LedgerRows.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "unfollow/UnfollowApi.h"
#include "unfollow/UnfollowRun.h"

namespace ravo {
namespace {

using test::FakeFollowStore;
using End = UnfollowResult::End;

// 40 followed shops in two categories, 1021..1040 listed before 1001..1020; every third of them
// (12) followed by the program, and one more it followed that the store no longer lists.
class UnfollowOursTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    HostRoles roles;
    roles.Set(HostRole::FollowHost, store.server.HostPort());
    session = std::make_unique<StoreSession>(roles);
    ASSERT_EQ(records.Open(dir / "records.sqlite", "jd_nick").status, RecordStores::OpenStatus::Opened);
    for (int shop = 1003; shop <= 1036; shop += 3) {
      ASSERT_TRUE(records.RecordFollow({shop, "2027-01-03 08:00:00", FollowReason::GiftDraw}));
      ours.push_back(shop);
    }
    ASSERT_EQ(ours.size(), 12u);
    ASSERT_TRUE(records.RecordFollow({5555, "2027-01-03 09:00:00", FollowReason::TrialApplication}));
  }

  UnfollowResult Unfollow(UnfollowWhich which, RecordStores* with) {
    return UnfollowShops(*session, which, with, {}, &pauses);
  }

  // Ours in the store's order: its first category first.
  std::string OursListed() const {
    std::vector<std::string> ids;
    for (std::int64_t shop : ours)
      if (shop > 1020) ids.push_back(std::to_string(shop));
    for (std::int64_t shop : ours)
      if (shop <= 1020) ids.push_back(std::to_string(shop));
    return JoinTexts(ids, ",");
  }

  // The ledger's passes: kind, shops taken, shops not taken, how it ended, why.
  std::vector<std::string> PassRows() const {
    return test::LedgerRows(dir / "records.sqlite", "SELECT kind, gained, failed, end_kind, why FROM pass ORDER BY rowid");
  }

  FakeFollowStore store{{FakeFollowStore::Range(1021, 20), FakeFollowStore::Range(1001, 20)}};
  test::TempDir dir;
  RecordStores records;
  std::vector<std::int64_t> ours;
  test::FakePauseClock pauses;
  std::unique_ptr<StoreSession> session;
};

TEST_F(UnfollowOursTest, OnlyOurShopsTheStoreStillListsGoOutInOneBatchAndAreForgotten) {
  const UnfollowResult result = Unfollow(UnfollowWhich::Ours, &records);
  EXPECT_EQ(store.Batches(), std::vector<std::string>{"venderIds=" + OursListed()});
  EXPECT_EQ(result.end, End::Done);
  EXPECT_EQ(result.count.unfollowed, 12);
  EXPECT_EQ(result.message, "本次共取消12家店铺关注");
  // The shop the store no longer listed is forgotten too: whoever follows it next, it is not ours.
  EXPECT_TRUE(records.FollowedShops().shopIds.empty());

  // Nothing of ours is left: the store is not asked to unfollow anything.
  EXPECT_EQ(Unfollow(UnfollowWhich::Ours, &records).message, kNoOwnFollowsMessage);
  EXPECT_EQ(store.Batches().size(), 1u);
  // Each unfollow is one of the day's passes, with what it took.
  EXPECT_EQ(PassRows(), (std::vector<std::string>{"4|12|0|0|本次共取消12家店铺关注",
                                                  std::string("4|0|0|0|") + kNoOwnFollowsMessage}));
}

TEST_F(UnfollowOursTest, AllGoesInBatchesOfThirtyAndForgetsOursAmongThem) {
  const UnfollowResult result = Unfollow(UnfollowWhich::All, &records);
  const auto ids = [](int first, int count) { return "venderIds=" + JoinTexts(FakeFollowStore::Range(first, count), ","); };
  EXPECT_EQ(store.Batches(), (std::vector<std::string>{ids(1021, 20) + "," + ids(1001, 10).substr(10), ids(1011, 10)}));
  EXPECT_EQ(result.count.unfollowed, 40);
  EXPECT_EQ(result.message, "本次共取消40家店铺关注");
  // All unfollowed says nothing of a shop the store did not list.
  EXPECT_EQ(records.FollowedShops().shopIds, std::vector<std::int64_t>{5555});
}

TEST_F(UnfollowOursTest, ABatchNotTakenKeepsItsShopsAsOurs) {
  store.RefuseBatches();
  const UnfollowResult result = Unfollow(UnfollowWhich::Ours, &records);
  EXPECT_EQ(result.end, End::Partly);
  EXPECT_EQ(result.message, "本次共取消0家店铺关注，另有12家店铺未能取消，请稍后再试");
  EXPECT_EQ(records.FollowedShops().shopIds, ours);
  EXPECT_EQ(PassRows(), std::vector<std::string>{"4|0|12|0|" + result.message});
}

// Without readable records, or without a follow list to match them with, nothing is sent and the
// records stay as they are.
TEST_F(UnfollowOursTest, NothingIsSentWithoutRecordsOrAFollowList) {
  EXPECT_EQ(Unfollow(UnfollowWhich::Ours, nullptr).end, End::RecordsUnread);
  RecordStores closed;
  EXPECT_EQ(Unfollow(UnfollowWhich::Ours, &closed).message, kOwnFollowsUnreadMessage);
  EXPECT_TRUE(store.server.Requests().empty()) << "the store is not even asked for its list";

  HostRoles roles;
  test::FakeServer silent(test::FakeServer::Transport::Tls);
  roles.Set(HostRole::FollowHost, silent.HostPort());
  StoreSession other(roles);
  struct Case {
    test::Reply list;
    End end;
  };
  const Case cases[] = {{test::Reply::Ok(R"({"data":[]})"), End::Nothing},
                        {test::Reply::Ok("<html>请登录</html>"), End::ListFailed}};
  for (const Case& c : cases) {
    silent.Enqueue(c.list);
    EXPECT_EQ(UnfollowShops(other, UnfollowWhich::Ours, &records, {}, &pauses).end, c.end) << c.list.body;
  }
  for (const auto& request : silent.Requests()) EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(records.FollowedShops().shopIds.size(), 13u);
}

}  // namespace
}  // namespace ravo
