#pragma once
// The filters of the trial list: which offers the keyword, remaining-days and count filters of
// "过滤" remove, their summary, and which offers "过滤已申请" removes. They only say which; the
// list applies the result.
#include <cstdint>
#include <string>
#include <vector>

#include "trials/TrialApi.h"

namespace ravo {

class RecordStores;

inline constexpr char kTrialKeywordPlaceholder[] = "请输入要筛选的关键词";
inline constexpr char kTrialNothingFiltered[] = "本次筛选未发现符合过滤条件的试用商品";

// The filter boxes as they stand.
struct TrialFilterSettings {
  bool keywordOn = false;
  // "保留" keeps the offers whose name matches a keyword; "去除" removes them.
  bool keepMatches = true;
  // The keyword box's text: one keyword, or several joined by "|".
  std::string keywords;
  bool daysOn = false;
  // Offers ending more than this many days from now go.
  std::int64_t days = 0;
  bool countOn = false;
  // Offers with fewer units go.
  std::int64_t minimumCount = 0;
};

struct TrialFilterResult {
  // One flag per offer, in list order: true for an offer to remove.
  std::vector<bool> removed;
  int byKeyword = 0;
  int byDays = 0;
  int byCount = 0;
  int Total() const { return byKeyword + byDays + byCount; }
};

// The keyword filter, then the remaining-days filter, then the count filter, each over the offers
// the one before left; `nowMs` is the current time in milliseconds since 1970.
TrialFilterResult FilterTrialOffers(const std::vector<TrialOffer>& offers, const TrialFilterSettings& settings,
                                    std::int64_t nowMs);

// The message after the filters: one line per filter that removed anything and the total, or
// kTrialNothingFiltered.
std::string TrialFilterSummary(const TrialFilterResult& result);

// One flag per offer: true for an offer whose trial the records hold.
std::vector<bool> AppliedTrialOffers(const std::vector<TrialOffer>& offers, const RecordStores& records);

}  // namespace ravo
