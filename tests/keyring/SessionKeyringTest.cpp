// The session keyring against a real Secret Service (a private keyring daemon, see
// with-secret-service), and with no Secret Service at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyring/SessionKeyring.h"

namespace ravo {
namespace {

std::vector<std::string> Accounts() {
  std::vector<std::string> accounts;
  EXPECT_TRUE(ListSessionAccounts(accounts).ok());
  std::sort(accounts.begin(), accounts.end());
  return accounts;
}

TEST(SessionKeyring, StoresReadsReplacesAndDeletesOneItemPerAccount) {
  std::string session;
  EXPECT_EQ(KeyringStatus::NotFound, LoadSessionSecret("jd_a", session).status);

  ASSERT_TRUE(StoreSessionSecret("jd_a", "小A", "pt_key=AAA; pt_pin=jd_a").ok());
  ASSERT_TRUE(StoreSessionSecret("jd_b", "", "pt_key=BBB; pt_pin=jd_b").ok());
  ASSERT_TRUE(LoadSessionSecret("jd_a", session).ok());
  EXPECT_EQ("pt_key=AAA; pt_pin=jd_a", session);
  EXPECT_EQ((std::vector<std::string>{"jd_a", "jd_b"}), Accounts());

  // A new login of the same account replaces its item instead of adding one.
  ASSERT_TRUE(StoreSessionSecret("jd_a", "小A", "pt_key=NEW; pt_pin=jd_a").ok());
  ASSERT_TRUE(LoadSessionSecret("jd_a", session).ok());
  EXPECT_EQ("pt_key=NEW; pt_pin=jd_a", session);
  EXPECT_EQ((std::vector<std::string>{"jd_a", "jd_b"}), Accounts());

  ASSERT_TRUE(DeleteSessionSecret("jd_a").ok());
  EXPECT_EQ(KeyringStatus::NotFound, LoadSessionSecret("jd_a", session).status);
  EXPECT_EQ("", session);
  EXPECT_TRUE(DeleteSessionSecret("jd_a").ok()) << "deleting what is gone is no failure";
  EXPECT_EQ(std::vector<std::string>{"jd_b"}, Accounts());
  ASSERT_TRUE(LoadSessionSecret("jd_b", session).ok());
  EXPECT_EQ("pt_key=BBB; pt_pin=jd_b", session);
  ASSERT_TRUE(DeleteSessionSecret("jd_b").ok());
}

// Names that look like patterns or carry odd bytes are kept apart, as the attribute is matched whole.
TEST(SessionKeyring, AccountsAreMatchedWhole) {
  ASSERT_TRUE(StoreSessionSecret("jd_*", "", "star").ok());
  ASSERT_TRUE(StoreSessionSecret("京东用户", "", "cjk").ok());
  std::string session;
  EXPECT_EQ(KeyringStatus::NotFound, LoadSessionSecret("jd_", session).status);
  ASSERT_TRUE(LoadSessionSecret("京东用户", session).ok());
  EXPECT_EQ("cjk", session);
  ASSERT_TRUE(DeleteSessionSecret("jd_*").ok());
  ASSERT_TRUE(DeleteSessionSecret("京东用户").ok());
  EXPECT_TRUE(Accounts().empty());
}

// Run without any session bus: nothing is kept, and every call says that no keyring is there.
TEST(NoSecretService, EveryCallSaysSoAndNothingIsKept) {
  std::string session = "left over";
  std::vector<std::string> accounts{"left over"};
  const KeyringOutcome outcomes[] = {
      StoreSessionSecret("jd_a", "小A", "pt_key=AAA"),
      LoadSessionSecret("jd_a", session),
      DeleteSessionSecret("jd_a"),
      ListSessionAccounts(accounts),
  };
  for (const KeyringOutcome& outcome : outcomes) {
    EXPECT_EQ(KeyringStatus::NoService, outcome.status) << outcome.detail;
    EXPECT_EQ("没有可用的桌面密钥环（Secret Service），登陆不会被保存", KeyringMessage(outcome));
    EXPECT_EQ(std::string::npos, outcome.detail.find("pt_key"));
  }
  EXPECT_EQ("", session);
  EXPECT_TRUE(accounts.empty());
}

}  // namespace
}  // namespace ravo
