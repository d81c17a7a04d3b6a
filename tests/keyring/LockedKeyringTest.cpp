// The session keyring against a real Secret Service whose keyring gets locked: a keyring daemon of
// its own on a private bus (see with-secret-service), which this test locks and cannot unlock
// again without a prompt, so it runs in a process and a daemon of its own.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <algorithm>
#include <string>
#include <vector>

#include "keyring/SessionKeyring.h"

namespace ravo {
namespace {

// Locks the collection new items go to, as the desktop does on a screen lock or a timeout.
void LockDefaultCollection() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(nullptr, service) << (error ? error->message : "");
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(nullptr, collection) << (error ? error->message : "no default collection");
  GList* objects = g_list_append(nullptr, collection);
  GList* locked = nullptr;
  const gint count = secret_service_lock_sync(service, objects, nullptr, &locked, &error);
  g_list_free(objects);
  g_list_free_full(locked, g_object_unref);
  EXPECT_EQ(1, count) << (error ? error->message : "");
  if (error) g_error_free(error);
  ASSERT_TRUE(secret_collection_get_locked(collection));
  g_object_unref(collection);
  g_object_unref(service);
}

TEST(LockedKeyring, IsToldAsLockedAndKeepsItsItems) {
  ASSERT_TRUE(CheckSessionKeyring().ok());
  ASSERT_TRUE(StoreSessionSecret("jd_a", "小A", "pt_key=AAA").ok());
  LockDefaultCollection();

  std::string session = "left over";
  const KeyringOutcome outcomes[] = {
      CheckSessionKeyring(),
      LoadSessionSecret("jd_a", session),
      StoreSessionSecret("jd_b", "小B", "pt_key=BBB"),
      DeleteSessionSecret("jd_a"),
  };
  for (const KeyringOutcome& outcome : outcomes) {
    EXPECT_EQ(KeyringStatus::Locked, outcome.status) << outcome.detail;
    EXPECT_EQ("桌面密钥环已锁定，请先解锁", KeyringMessage(outcome));
  }
  EXPECT_EQ("", session);
  // An account with no item reads as not found, locked keyring or not.
  EXPECT_EQ(KeyringStatus::NotFound, LoadSessionSecret("jd_none", session).status);
  // The refused delete left the item where it was.
  std::vector<std::string> accounts;
  ASSERT_TRUE(ListSessionAccounts(accounts).ok());
  EXPECT_EQ(std::vector<std::string>{"jd_a"}, accounts);
}

}  // namespace
}  // namespace ravo
