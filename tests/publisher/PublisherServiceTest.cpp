#include <gtest/gtest.h>

#include "publisher/PublisherService.h"

namespace ravo {
namespace {

constexpr std::string_view kT = "1550000000000";

TEST(PublisherService, Md5MatchesKnownDigests) {
  EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(PublisherService, ReportBodySignsTheEncodedKeyword) {
  EXPECT_EQ(ReportPageBody("2", "手机", kT),
            "function=getreport&page=2&keyword=%E6%89%8B%E6%9C%BA"
            "&sign=a36d023a969da55d7d59bbd7e4cdb3a4&t=1550000000000");
}

TEST(PublisherService, AddBodiesCarryTheirPairsInOrderAndSignTheRightValues) {
  struct Case {
    int type;
    const char* shopId;
    const char* prize;
    const char* body;
  };
  const Case cases[] = {
      // a gift with beans: gift=0, the encoded prize enters the sign
      {0, "1000003886", "京豆【1】",
       "function=add&type=0&t=1550000000000&shopid=1000003886&prize=%E4%BA%AC%E8%B1%86%E3%80%901%E3%80%91"
       "&gift=0&sign=5abad47c451236479b6ba604089c1bc3"},
      // coupons only: gift=1
      {0, "42", "优惠券", "function=add&type=0&t=1550000000000&shopid=42&prize=%E4%BC%98%E6%83%A0%E5%88%B8"
                          "&gift=1&sign=5d9978037cc88a639dac4c00a0ef0304"},
      // a sign-in: "&" is encoded, and the prize does not enter the sign
      {1, "42", "积分&京豆", "function=add&type=1&t=1550000000000&shopid=42"
                             "&prize=%E7%A7%AF%E5%88%86%26%E4%BA%AC%E8%B1%86&sign=28bfba9ba8ddc72018a64f448fd6e2e6"},
      {1, "42", "x", "function=add&type=1&t=1550000000000&shopid=42&prize=x&sign=28bfba9ba8ddc72018a64f448fd6e2e6"},
      // an id that is not plain digits is encoded, so it cannot add a field; the sign is over the id itself
      {1, "42&type=0", "x", "function=add&type=1&t=1550000000000&shopid=42%26type%3D0&prize=x"
                            "&sign=SIGN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prize);
    std::string body = c.body;
    size_t at = body.find("SIGN");
    if (at != std::string::npos)
      body.replace(at, 4, Md5Hex(std::string("shopid") + c.shopId + "timestamp" + std::string(kT)));
    EXPECT_EQ(PublisherAddBody(c.type, c.shopId, c.prize, kT), body);
  }
}

}  // namespace
}  // namespace ravo
