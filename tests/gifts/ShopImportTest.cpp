// Which ids an import takes as shops: only digits that the records can hold, since any other id
// would be recorded as some other shop's number.
#include "gifts/ShopImport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ravo {
namespace {

TEST(ShopIds, OnlyDigitsThatFitARecordAreShopIds) {
  struct Case {
    const char* id;
    std::optional<std::int64_t> number;
  };
  const Case cases[] = {
      {"1000003886", 1000003886},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"1001x", std::nullopt},
      {" 1001", std::nullopt},
      {"+1001", std::nullopt},
      {"-1001", std::nullopt},
      {"1001.0", std::nullopt},
      {"１００１", std::nullopt},  // full-width digits
  };
  for (const Case& c : cases) EXPECT_EQ(c.number, ShopIdNumber(c.id)) << c.id;
}

TEST(ShopIds, PackagedRecordsWithoutANumberAreSkippedAndCounted) {
  const std::string json = R"([
    {"shopid":"abc","prize":"a","dateline":"1"},
    {"shopid":"1001x","prize":"b","dateline":"2"},
    {"shopid":"1001","prize":"c","dateline":"3"},
    {"shopid":"","prize":"d","dateline":"4"},
    {"prize":"e","dateline":"5"},
    {"shopid":"99999999999999999999","prize":"f","dateline":"6"},
    {"shopid":"1002","prize":"g","dateline":"7"}
  ])";
  const PackagedShops list = ParsePackagedShops(json);
  ASSERT_EQ(2u, list.shops.size());
  EXPECT_EQ("1001", list.shops[0].shopId);
  EXPECT_EQ("c", list.shops[0].prize);
  EXPECT_EQ("3", list.shops[0].dateline);
  EXPECT_EQ("1002", list.shops[1].shopId);
  EXPECT_EQ(5u, list.skipped);
}

TEST(ShopIds, AUrlWhoseIdOverflowsIsSkippedAndCounted) {
  const ImportedShopIds found = ShopIdsInText(
      kGiftShops, "mall.jd.com",
      " https://mall.jd.com/index-7.html https://mall.jd.com/index-99999999999999999999.html"
      " https://mall.jd.com/index-9223372036854775807.html");
  EXPECT_EQ((std::vector<std::string>{"7", "9223372036854775807"}), found.ids);
  EXPECT_EQ(1u, found.skipped);
}

}  // namespace
}  // namespace ravo
