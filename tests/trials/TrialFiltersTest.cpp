// The filters of the trial list: keyword (keep / remove), remaining days and count, their summary,
// and the offers the account's records hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/RecordStores.h"
#include "support/TempDir.h"
#include "trials/TrialFilters.h"

namespace ravo {
namespace {

// A fixed present in milliseconds, handed to the filters in place of the clock, so the results do
// not depend on when the tests run.
constexpr std::int64_t kNow = 1'700'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Count, end time and id are texts, as in TrialOffer. The default end "0" lies long before kNow,
// which matters only once the days filter is on.
TrialOffer Offer(const std::string& name, const std::string& count = "5", const std::string& end = "0",
                 const std::string& id = "1001") {
  TrialOffer offer;
  offer.id = id;
  offer.name = name;
  offer.supplyCount = count;
  offer.endTime = end;
  return offer;
}

// The end time text of an offer that ends the given days after kNow; negative days give one
// already over. InDays(6) adds 518,400,000 ms and gives "1700518400000".
std::string InDays(double days) { return std::to_string(kNow + static_cast<std::int64_t>(days * kDay)); }

// The names of the offers the filters leave.
std::vector<std::string> Left(const std::vector<TrialOffer>& offers, const std::vector<bool>& removed) {
  std::vector<std::string> names;
  // The flags run parallel to the offers, one for each index. Reading them with at() makes a
  // result that is too short throw instead of passing unnoticed.
  for (size_t i = 0; i < offers.size(); ++i)
    if (!removed.at(i)) names.push_back(offers[i].name);
  return names;
}

TEST(TrialFilters, KeywordsKeepOrRemoveMatchingNamesIncludingNeighbours) {
  std::vector<TrialOffer> offers;
  // The order matters: for "牙" the second and third names both match, so a filter that skipped the
  // entry after a removed one would leave "电动牙刷" behind.
  for (const char* name : {"华为手机", "蓝牙耳机", "电动牙刷", "手机壳", "耳机套", "牙膏"}) offers.push_back(Offer(name));
  struct Case {
    bool keep;
    std::string keywords;
    std::vector<std::string> left;
  };
  // A "|" separates alternatives, and a keyword matches anywhere in the name: "手机" finds both
  // "华为手机" and "手机壳".
  const std::vector<Case> cases = {
      {true, "手机|耳机", {"华为手机", "蓝牙耳机", "手机壳", "耳机套"}},
      {false, "手机|耳机", {"电动牙刷", "牙膏"}},
      {false, "牙", {"华为手机", "手机壳", "耳机套"}},
      // An empty piece is no keyword: it would match every name.
      {false, "|手机|", {"蓝牙耳机", "电动牙刷", "耳机套", "牙膏"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords + (c.keep ? " keep" : " remove"));
    TrialFilterSettings settings;
    settings.keywordOn = true;
    settings.keepMatches = c.keep;
    settings.keywords = c.keywords;
    const TrialFilterResult result = FilterTrialOffers(offers, settings, kNow);
    EXPECT_EQ(Left(offers, result.removed), c.left);
    // Only the keyword filter is on, so its own count and the total are the same number. Removing
    // "牙" leaves 3 of 6 names, so both lines say 3.
    const std::string removed = std::to_string(offers.size() - c.left.size());
    EXPECT_EQ(TrialFilterSummary(result),
              "本次关键词过滤共删除[" + removed + "]条数据\r\n总删除记录数为[" + removed + "]条数据");
  }
  // With the filter off the keywords do nothing.
  TrialFilterSettings off;
  off.keywords = "手机";
  EXPECT_EQ(FilterTrialOffers(offers, off, kNow).Total(), 0);
}

TEST(TrialFilters, PlaceholderOrBlankKeywordFiltersNothing) {
  const std::vector<TrialOffer> offers = {Offer("手机")};
  // The edit box's hint text, blanks including a full-width space, and an empty text all count as
  // no keyword. Otherwise the hint would be searched for as if the user had typed it.
  for (const std::string& text : {std::string("请输入要筛选的关键词"), std::string(" 　 "), std::string()}) {
    TrialFilterSettings settings;
    settings.keywordOn = true;
    settings.keywords = text;
    const TrialFilterResult result = FilterTrialOffers(offers, settings, kNow);
    EXPECT_EQ(result.removed, std::vector<bool>{false}) << text;
    EXPECT_EQ(TrialFilterSummary(result), "本次筛选未发现符合过滤条件的试用商品");
  }
}

TEST(TrialFilters, RemainingDaysKeepOffersEndingWithinNDays) {
  TrialFilterSettings settings;
  settings.daysOn = true;
  settings.days = 7;
  std::vector<TrialOffer> offers = {Offer("6天", "5", InDays(6)),    Offer("8天", "5", InDays(8)),
                                    Offer("9天", "5", InDays(9)),    Offer("已结束", "5", InDays(-2)),
                                    Offer("无时间", "5", ""),         Offer("29天", "5", InDays(29))};
  TrialFilterResult result = FilterTrialOffers(offers, settings, kNow);
  // The limit is 7 days after kNow, so the offers with 8, 9 and 29 days go. An offer already over
  // is within the limit, and one without an end time cannot be judged; both stay.
  EXPECT_EQ(Left(offers, result.removed), (std::vector<std::string>{"6天", "已结束", "无时间"}));
  EXPECT_EQ(TrialFilterSummary(result), "本次按天数过滤共删除[3]条数据\r\n总删除记录数为[3]条数据");

  offers = {Offer("29天", "5", InDays(29)), Offer("31天", "5", InDays(31))};
  // 30 days are 2,592,000,000 ms, more than a signed 32-bit number holds. A product wrapped to a
  // negative value would remove the 29-day offer too.
  settings.days = 30;
  EXPECT_EQ(Left(offers, FilterTrialOffers(offers, settings, kNow).removed), std::vector<std::string>{"29天"});

  // Times beyond 32 bits and a huge N are compared as 64-bit numbers, without wrapping.
  offers = {Offer("远", "5", "9000000000000000000")};
  // This many days would be about 8.6e22 ms, past the 64-bit limit of about 9.2e18, so N cannot
  // simply be multiplied by the length of a day. The offer ends in roughly 1.04e11 days, fewer
  // than N, and stays.
  settings.days = 999999999999999;
  EXPECT_EQ(Left(offers, FilterTrialOffers(offers, settings, kNow).removed), std::vector<std::string>{"远"});
}

TEST(TrialFilters, CountFilterAndTheSummaryOfTwoFiltersInTurn) {
  TrialFilterSettings settings;
  settings.keywordOn = true;
  settings.keepMatches = false;
  settings.keywords = "旧";
  settings.countOn = true;
  settings.minimumCount = 5;
  std::vector<TrialOffer> offers;
  for (auto [name, count] : std::vector<std::pair<std::string, std::string>>{
           {"旧甲", "9"}, {"旧乙", "1"}, {"五份", "5"}, {"四份", "4"}, {"三份", "3"}, {"两份", "2"}, {"十份", "10"}})
    offers.push_back(Offer(name, count));
  TrialFilterResult result = FilterTrialOffers(offers, settings, kNow);
  // The minimum itself is enough, so 5 stays. "10" stays because counts are compared as numbers;
  // as text it would sort before "5" and be removed.
  EXPECT_EQ(Left(offers, result.removed), (std::vector<std::string>{"五份", "十份"}));
  // "旧乙" went by its name, so the count filter does not count it again.
  EXPECT_EQ(result.byKeyword, 2);
  // The rows with 4, 3 and 2 go by count. With the two removed by name that makes the total of 5,
  // each row counted once.
  EXPECT_EQ(result.byCount, 3);
  EXPECT_EQ(TrialFilterSummary(result),
            "本次关键词过滤共删除[2]条数据\r\n本次按份数过滤共删除[3]条数据\r\n总删除记录数为[5]条数据");

  // Nothing left to delete.
  offers = {Offer("五份", "5"), Offer("十份", "10")};
  // The keyword filter is still on, but neither name contains "旧", and no count is below 0.
  // Filters that are on but remove nothing give the same message as no filter at all.
  settings.minimumCount = 0;
  EXPECT_EQ(TrialFilterSummary(FilterTrialOffers(offers, settings, kNow)), "本次筛选未发现符合过滤条件的试用商品");
}

TEST(TrialFilters, AppliedOffersAreThoseTheRecordsHold) {
  // Declared before the records, the directory outlives them, so the database file is not in use
  // any more when the directory goes.
  test::TempDir dir;
  RecordStores records;
  ASSERT_NE(records.Open(dir / "records.sqlite", "tester").status, RecordStores::OpenStatus::Failed);
  records.AddTrial(101);
  records.AddTrial(103);
  const std::vector<TrialOffer> offers = {Offer("a", "5", "0", "101"), Offer("b", "5", "0", "102"),
                                          Offer("c", "5", "0", "103"), Offer("d", "5", "0", "abc"),
                                          Offer("e", "5", "0", "0")};
  // True marks an offer the records hold; the list itself is not changed. Ids are matched as
  // numbers, and "abc", which is none, and "0" count as not applied for.
  EXPECT_EQ(AppliedTrialOffers(offers, records), (std::vector<bool>{true, false, true, false, false}));
}

}  // namespace
}  // namespace ravo
