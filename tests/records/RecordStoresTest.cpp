#include "records/RecordStores.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

TEST(RecordStoresSmoke, AddAndFind) {
  ravo::test::TempDir dir;
  ravo::RecordStores stores;
  auto outcome = stores.Open(dir / "records.sqlite", "a");
  ASSERT_EQ(outcome.status, ravo::RecordStores::OpenStatus::Opened);
  EXPECT_TRUE(stores.AddShop(5, "t"));
  EXPECT_TRUE(stores.HasShop(5));
  EXPECT_TRUE(stores.AddTrial(7));
  EXPECT_TRUE(stores.AddTrial(7));
  EXPECT_TRUE(stores.HasTrial(7));
}
