// `ravo unfollow` against a fake store that follows 40 shops, 12 of them followed by the program:
// what each form sends, what it says, its exit code, and what the records keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/CommandFixture.h"
#include "records/RecordStores.h"
#include "support/FakeFollowStore.h"
#include "support/FakePauseClock.h"
#include "support/FakeShopStore.h"
#include "unfollow/UnfollowRun.h"

namespace ravo {
namespace {

using test::FakeFollowStore;

class UnfollowCommandTest : public test::CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    UseStore(shops.store);
    ASSERT_TRUE(context.hosts.Set(HostRole::FollowHost, follows.server.HostPort()));
    context.pauses = &pauses;
    Remember("pt_key=k1");
    shops.SetSessionValid(true);
    RecordStores records;
    ASSERT_EQ(records.Open(dir / kRecordsFileName, "jd_nick").status, RecordStores::OpenStatus::Opened);
    // Every third shop of the second category and every third of the first: 12 of ours, in the store's order.
    for (int shop : {1023, 1026, 1029, 1032, 1035, 1038, 1003, 1006, 1009, 1012, 1015, 1018}) {
      ASSERT_TRUE(records.RecordFollow({shop, "2027-01-03 08:00:00", FollowReason::TrialApplication}));
      ours.push_back(std::to_string(shop));
    }
    // Followed by the program once, unfollowed by hand since: not the store's to be asked about.
    ASSERT_TRUE(records.RecordFollow({7777, "2027-01-02 08:00:00", FollowReason::GiftDraw}));
  }

  std::vector<std::int64_t> Ours() {
    RecordStores records;
    records.Open(dir / kRecordsFileName, "jd_nick");
    return records.FollowedShops().shopIds;
  }
  static std::string Batch(const std::vector<std::string>& ids) { return "venderIds=" + JoinTexts(ids, ","); }

  test::FakeShopStore shops;
  FakeFollowStore follows{{FakeFollowStore::Range(1021, 20), FakeFollowStore::Range(1001, 20)}};
  test::FakePauseClock pauses;
  std::vector<std::string> ours;
};

TEST_F(UnfollowCommandTest, UnfollowSendsExactlyOurTwelveInOneBatch) {
  ASSERT_EQ(kExitDone, Run({"unfollow"})) << err.str();
  EXPECT_EQ(follows.Batches(), std::vector<std::string>{Batch(ours)});
  EXPECT_EQ(out.str(), "jd_nick：本次共取消12家店铺关注\n");
  EXPECT_EQ(err.str(), "");
  EXPECT_TRUE(Ours().empty());

  // Run again: nothing of ours is followed any more, and nothing is sent.
  ASSERT_EQ(kExitDone, Run({"unfollow", "--account", "jd_nick"}));
  EXPECT_EQ(follows.Batches().size(), 1u);
  EXPECT_EQ(out.str(), std::string("jd_nick：") + kNoOwnFollowsMessage + "\n");
}

TEST_F(UnfollowCommandTest, AllSendsEveryFollowedShopInBatchesOfThirty) {
  ASSERT_EQ(kExitDone, Run({"unfollow", "--all"})) << err.str();
  std::vector<std::string> first = FakeFollowStore::Range(1021, 20), second = FakeFollowStore::Range(1001, 10);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(follows.Batches(), (std::vector<std::string>{Batch(first), Batch(FakeFollowStore::Range(1011, 10))}));
  EXPECT_EQ(out.str(), "jd_nick：本次共取消40家店铺关注\n");
  EXPECT_EQ(Ours(), std::vector<std::int64_t>{7777});
}

TEST_F(UnfollowCommandTest, ABatchTheStoreRefusedFailsTheCommandAndStaysOurs) {
  follows.RefuseBatches();
  EXPECT_EQ(kExitFailed, Run({"unfollow"}));
  EXPECT_EQ(out.str(), "jd_nick：本次共取消0家店铺关注，另有12家店铺未能取消，请稍后再试\n");
  EXPECT_EQ(Ours().size(), 12u);
}

// Each remembered account sends its own follows, with its own session, and the total sums them up.
TEST_F(UnfollowCommandTest, EveryAccountUnfollowsItsOwnFollowsInTurn) {
  vault.Store(RememberedAccountKey("jd_other"), "jd_other", "pt_key=k2");
  ASSERT_EQ(RememberOutcome::Added, AddRememberedAccount(context.settingsPath, "jd_other"));
  {
    RecordStores records;
    ASSERT_EQ(records.Open(dir / kRecordsFileName, "jd_other").status, RecordStores::OpenStatus::Opened);
    ASSERT_TRUE(records.RecordFollow({1040, "2027-01-03 08:00:00", FollowReason::GiftDraw}));
  }
  ASSERT_EQ(kExitDone, Run({"unfollow"})) << err.str();
  EXPECT_EQ(follows.Batches(), (std::vector<std::string>{Batch(ours), "venderIds=1040"}));
  std::vector<std::string> cookies;
  for (const auto& request : follows.server.Requests())
    if (request.method == "POST") cookies.push_back(request.Header("Cookie").value_or(""));
  EXPECT_EQ(cookies, (std::vector<std::string>{"pt_key=k1", "pt_key=k2"}));
  EXPECT_EQ(out.str(),
            "账号 1/2：jd_nick\njd_nick：本次共取消12家店铺关注\n账号 2/2：jd_other\njd_other：本次共取消1家店铺关注\n"
            "合计 2 个账号：本次共取消13家店铺关注\n");
}

TEST_F(UnfollowCommandTest, ArgumentsAndLoginAreCheckedBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* said;  // in the output, or for the others in the error line
  };
  const Case cases[] = {
      {{"unfollow", "--help"}, kExitDone, "又亲手关注的同一家店铺无法区分"},
      {{"--help"}, kExitDone, "unfollow [--all]"},
      {{"unfollow", "--fast"}, kExitUsage, "未知选项 --fast"},
      {{"unfollow", "shops.txt"}, kExitUsage, "unfollow 不带参数 shops.txt"},
      {{"unfollow", "--account"}, kExitUsage, "--account 需要一个账号名"},
      {{"unfollow", "--account", "a", "--account", "b"}, kExitUsage, "--account 只能给出一次"},
      {{"unfollow", "--account", "nobody"}, kExitUsage, "没有记住账号 nobody"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(c.code, Run(c.args));
    EXPECT_NE(std::string::npos, (c.code == kExitDone ? out : err).str().find(c.said)) << out.str() << err.str();
  }
  shops.SetSessionValid(false);
  EXPECT_EQ(kExitLoginNeeded, Run({"unfollow"}));
  EXPECT_NE(std::string::npos, err.str().find("ravo login")) << err.str();
  EXPECT_TRUE(follows.server.Requests().empty());
  EXPECT_EQ(Ours().size(), 13u);
}

}  // namespace
}  // namespace ravo
