// The trial list fetch against a fake store: the list requests it sends, the page count, one row
// per complete offer with what the store said of it, the price range read as it stands, and a stop.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/RunControl.h"
#include "text/Encoding.h"
#include "http/HttpTransport.h"
#include "support/FakeTrialStore.h"
#include "support/TestCertificates.h"
#include "support/RecordingSink.h"
#include "trials/TrialApi.h"
#include "trials/TrialRuns.h"

namespace ravo {
namespace {

using test::StoreOffer;

class TrialFetchRunTest : public ::testing::Test {
 protected:
  test::TrustedTestCa trustedCa;

  void SetUp() override {
    ASSERT_TRUE(hosts.Set(HostRole::TryHost, store.listing.HostPort()));
    ASSERT_TRUE(hosts.Set(HostRole::PriceHost, store.listing.HostPort()));
    input.activityType = "1";
    input.categoryIds = "0";
    input.prices = prices;
  }

  void Fetch(const StopToken& stop = {}) {
    // A fresh sink keeps the rows and the outcome of an earlier run out of the next one's. Tests
    // that need an OnAdded hook make the sink themselves and call TrialFetchRun, since Fetch would
    // replace the hooked sink.
    sink = std::make_unique<test::RecordingSink<TrialListing>>();
    TrialFetchRun(hosts, input, stop, *sink);
  }
  // A bound of 0 counts as not set, so SetPrices(true) alone turns the price lookup on without any
  // range.
  void SetPrices(bool on, std::int64_t low = 0, std::int64_t high = 0) {
    prices->Update([&](TrialPriceSettings& s) { s = {on, low, high}; });
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const TrialListing& row : sink->Added()) names.push_back(row.offer.name);
    return names;
  }
  std::vector<std::string> PriceTexts() const {
    std::vector<std::string> texts;
    for (const TrialListing& row : sink->Added()) texts.push_back(row.price);
    return texts;
  }

  test::FakeTrialStore store;
  HostRoles hosts;
  std::shared_ptr<LiveValue<TrialPriceSettings>> prices = std::make_shared<LiveValue<TrialPriceSettings>>();
  TrialFetchInput input;
  std::unique_ptr<test::RecordingSink<TrialListing>> sink;
};

TEST_F(TrialFetchRunTest, ListRequestCarriesTypeValueAndCategoriesAndNoCidsForAll) {
  // One page without offers still costs two list requests: the first reads the page count, the
  // second lists page 1. Both ask for page=1, which is why each target is expected twice below.
  store.SetPages({{}});
  input.activityType = "3";
  input.categoryIds = "737,12218";
  Fetch();
  input.activityType = "5";
  // "0" stands for all categories and has to drop the cids parameter altogether, not send cids=0.
  input.categoryIds = "0";
  Fetch();
  EXPECT_EQ(store.ListTargets(), (std::vector<std::string>{
                                     "/activity/getActivityList?activityState=0&activityType=3&cids=737,12218&page=1",
                                     "/activity/getActivityList?activityState=0&activityType=3&cids=737,12218&page=1",
                                     "/activity/getActivityList?activityState=0&activityType=5&page=1",
                                     "/activity/getActivityList?activityState=0&activityType=5&page=1"}));
}

TEST_F(TrialFetchRunTest, EveryPageFromTheFirstAgainGivesOneRowPerCompleteOffer) {
  store.SetPages({{"11", "12", "13"}, {"21"}});
  store.AddOffer({"11", "电动牙刷", "10", "1", "9011", "501", "1600000000000"});
  store.AddOffer({"12", "蓝牙耳机", "3", "3", "9012", "502"});
  // Without a name, and without an id, there is no row.
  store.SetDetail("13", R"({"data":{"id":13,"supplyCount":1}})");
  store.AddOffer({"21", "手机壳", "20", "5", "9021", "503"});
  store.SetDetail("21x", "");
  Fetch();

  EXPECT_EQ(store.ListTargets().size(), 3u);  // the count, then pages 1 and 2
  EXPECT_EQ(test::QueryValue(store.ListTargets()[2], "page"), "2");
  const std::vector<TrialListing> rows = sink->Added();
  ASSERT_EQ(rows.size(), 3u);
  const TrialOffer& first = rows[0].offer;
  EXPECT_EQ(first.id, "11");
  EXPECT_EQ(first.name, "电动牙刷");
  // Prices are off by default, and a row without a price shows this text instead of a number.
  EXPECT_EQ(rows[0].price, "无");
  EXPECT_EQ(first.supplyCount, "10");
  EXPECT_EQ(first.typeName, "免费试用");
  EXPECT_EQ(first.skuId, "9011");
  EXPECT_EQ(first.imageUrl, "https://img.test/11.jpg");
  EXPECT_EQ(first.shopId, "501");
  // AddOffer is given no start time here, so this value comes from the fake store's own detail
  // reply.
  EXPECT_EQ(first.startTime, "1550000000000");
  EXPECT_EQ(first.endTime, "1600000000000");
  EXPECT_EQ(Names(), (std::vector<std::string>{"电动牙刷", "蓝牙耳机", "手机壳"}));
  EXPECT_EQ(rows[1].offer.typeName, "闪电试");
  EXPECT_EQ(rows[2].offer.typeName, "30天试用");
  // Prices are off: none was asked for.
  EXPECT_TRUE(store.RequestsTo("/prices/mgets").empty());
  // No request of the fetch carries a cookie.
  for (const test::RecordedRequest& r : store.listing.Requests()) EXPECT_FALSE(r.Header("Cookie").has_value()) << r.target;
  ASSERT_TRUE(sink->Outcome());
  EXPECT_EQ(sink->Outcome()->end, RunOutcome::End::Completed);
  EXPECT_FALSE(sink->Outcome()->message);
  // The sink must be told of the end exactly once, however many pages the run went through.
  EXPECT_EQ(sink->FinishedCount(), 1);
}

TEST_F(TrialFetchRunTest, APageCountOfOneListsThatPageAndNoCountListsNothing) {
  store.SetPages({{"1", "2"}});
  store.AddOffer({"1", "甲", "1", "1", "2001"});
  store.AddOffer({"2", "乙", "1", "1", "2002"});
  Fetch();
  EXPECT_EQ(Names(), (std::vector<std::string>{"甲", "乙"}));
  // One request for the count and one for page 1. A count of one must not be taken for nothing to
  // list.
  EXPECT_EQ(store.ListTargets().size(), 2u);

  // A list page without its configuration block ends the run at once, as a completed one.
  store.listing.Route("/activity/getActivityList", test::Reply::Ok("<html>维护中</html>"));
  Fetch();
  EXPECT_TRUE(sink->Added().empty());
  // Two requests are left from the first run, so the second sent only one: without a page count it
  // never goes on to list a page.
  EXPECT_EQ(store.ListTargets().size(), 3u);
  ASSERT_TRUE(sink->Outcome());
  EXPECT_EQ(sink->Outcome()->end, RunOutcome::End::Completed);
}

TEST_F(TrialFetchRunTest, PriceRangeKeepsBothBoundsAndAppliesOnlyWhenBothAreSet) {
  struct Case {
    std::int64_t low;
    std::int64_t high;
    std::vector<std::string> kept;  // price texts
  };
  // Prices 9, 10, 50, 51 and one without a price reply.
  store.SetPages({{"1", "2", "3", "4", "5"}});
  // The price is cut to whole units, not rounded: 9.99 becomes 9 and so falls below a low bound of
  // 10.
  store.AddOffer({"1", "a", "1", "1", "2001"}, "9.99");
  store.AddOffer({"2", "b", "1", "1", "2002"}, "10.00");
  store.AddOffer({"3", "c", "1", "1", "2003"}, "50.00");
  store.AddOffer({"4", "d", "1", "1", "2004"}, "51.00");
  // No price is given for this offer, so its row reads "无". Such a row passes every range, as
  // there is no number to compare.
  store.AddOffer({"5", "e", "1", "1", "2005"});
  // With 10..0 the high bound is not set, so the low one is ignored too and even 9 stays. With
  // 10..50 both bounds belong to the range: 10 and 50 stay, 9 and 51 go.
  const std::vector<Case> cases = {
      {10, 0, {"9", "10", "50", "51", "无"}},
      {0, 0, {"9", "10", "50", "51", "无"}},
      {10, 50, {"10", "50", "无"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
    SetPrices(true, c.low, c.high);
    Fetch();
    EXPECT_EQ(PriceTexts(), c.kept);
  }
  const std::vector<test::RecordedRequest> requests = store.RequestsTo("/prices/mgets");
  ASSERT_FALSE(requests.empty());
  // The sku id is sent with the prefix "J_", and the request asks for a single offer's price.
  EXPECT_EQ(requests[0].target, "/prices/mgets?skuIds=J_2001");
}

TEST_F(TrialFetchRunTest, PriceSettingsAreReadAfreshForEveryOffer) {
  store.OnePageOf(4);
  // Prices come on after the second row, with a range that the fourth offer's price leaves.
  sink = std::make_unique<test::RecordingSink<TrialListing>>();
  // The hook runs inside the run as row 2 is added, so the new settings are in place before offer
  // 3 is looked at.
  sink->OnAdded([this](const TrialListing& row) {
    if (row.offer.id == "2") SetPrices(true, 1, 3);
  });
  TrialFetchRun(hosts, input, {}, *sink);
  // Offers 1 and 2 were listed while prices were off. Offer 3 costs 3, the upper bound itself, and
  // stays; offer 4 lies above it and gives no row.
  EXPECT_EQ(PriceTexts(), (std::vector<std::string>{"无", "无", "3"}));
  // Offers 3 and 4 were each priced. The fourth needs its request even though it is dropped, since
  // only the reply shows that it is out of range.
  EXPECT_EQ(store.RequestsTo("/prices/mgets").size(), 2u);
}

TEST_F(TrialFetchRunTest, AStopEndsTheRunBeforeTheNextOffer) {
  store.OnePageOf(10);
  BusyFlag flag;
  // The flag has to be acquired first: the StopToken below is built from the token this returns.
  const BusyFlag::Token token = flag.TryAcquire();
  sink = std::make_unique<test::RecordingSink<TrialListing>>();
  sink->OnAdded([&flag](const TrialListing& row) {
    if (row.offer.id == "2") flag.RequestStop();
  });
  TrialFetchRun(hosts, input, StopToken(&flag, token, nullptr, nullptr), *sink);
  EXPECT_EQ(Names(), (std::vector<std::string>{"商品1", "商品2"}));
  // Two detail requests for ten offers: the stop is noticed before the third offer's details are
  // asked for, not merely before its row is added.
  EXPECT_EQ(store.RequestsTo("/migrate/getActivityById").size(), 2u);
  ASSERT_TRUE(sink->Outcome());
  EXPECT_EQ(sink->Outcome()->end, RunOutcome::End::Stopped);
  EXPECT_FALSE(sink->Outcome()->message);
  EXPECT_EQ(sink->FinishedCount(), 1);
}

TEST(TrialApi, PageCountAndPriceReadingOfStoreTexts) {
  // The count is read out of script text, with other text around it and unquoted keys, and is
  // returned as text. A missing count, a broken block and an empty page all give "", which a run
  // takes as nothing to list.
  EXPECT_EQ(TrialPageCount("x var pageConfig = {pagination:{pages:12,page:1}}; y"), "12");
  EXPECT_EQ(TrialPageCount("var pageConfig = {pagination:{page:1}};"), "");
  EXPECT_EQ(TrialPageCount("var pageConfig = {broken;"), "");
  EXPECT_EQ(TrialPageCount(""), "");
  struct PriceCase {
    const char* reply;
    std::optional<std::int64_t> price;
  };
  // The fraction is dropped, so 59.90 reads as 59. A negative price, one that would come to 0 such
  // as 0.50, text that is no number and an empty reply all give no price rather than 0.
  for (const PriceCase& c : std::vector<PriceCase>{{R"([{"p":"59.90"}])", 59},
                                                   {R"([{"p":"-1.00"}])", std::nullopt},
                                                   {R"([{"p":"0.50"}])", std::nullopt},
                                                   {R"([{"p":"abc"}])", std::nullopt},
                                                   {"", std::nullopt}}) {
    EXPECT_EQ(ParseTrialPrice(c.reply), c.price) << c.reply;
  }
}

TEST(TrialApi, StorePagesOpenOverHttpsWithTheirIdsKeptInThePath) {
  HostRoles hosts;
  ASSERT_TRUE(hosts.Set(HostRole::TryHost, "try.test"));
  ASSERT_TRUE(hosts.Set(HostRole::ItemHost, "item.test"));
  EXPECT_EQ(TrialPageUrl(hosts, "101"), "https://try.test/101.html");
  EXPECT_EQ(ProductPageUrl(hosts, "202"), "https://item.test/202.html");
  EXPECT_EQ(TrialPageUrl(hosts, "1/../x?y"), "https://try.test/" + UrlEncode("1/../x?y", true, true) + ".html");
  EXPECT_EQ(TrialCenterUrl(hosts), "https://try.test/");
  EXPECT_EQ(MyTrialsUrl(hosts), "https://try.test/user/myTrial?page=1&selected=2");
}

}  // namespace
}  // namespace ravo
