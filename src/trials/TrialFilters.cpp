#include "trials/TrialFilters.h"

#include <limits>
#include <optional>
#include <string_view>

#include "data/TextNumber.h"
#include "text/TextHelpers.h"
#include "records/RecordStores.h"

namespace ravo {

namespace {

constexpr std::int64_t kDayMs = 86400000;

// now + days × one day, held at the ends of the 64-bit range rather than wrapping round.
std::int64_t DeadlineMs(std::int64_t nowMs, std::int64_t days) {
  std::int64_t span = 0;
  std::int64_t deadline = 0;
  if (__builtin_mul_overflow(days, kDayMs, &span) || __builtin_add_overflow(nowMs, span, &deadline))
    return days < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return deadline;
}

// Marks the offers still in the list that the test picks; returns how many it marked.
template <typename Test>
int Remove(const std::vector<TrialOffer>& offers, std::vector<bool>& removed, Test removes) {
  int count = 0;
  for (size_t i = 0; i < offers.size(); ++i) {
    if (removed[i] || !removes(offers[i])) continue;
    removed[i] = true;
    ++count;
  }
  return count;
}

// The keywords of the box's text; nothing when the box is blank or still shows its placeholder,
// which filters nothing. A text of bars alone gives no keyword, which matches no name.
std::optional<std::vector<std::string>> Keywords(const std::string& typed) {
  std::string bare = typed;
  RemoveSpaces(bare);
  if (bare.empty() || bare == kTrialKeywordPlaceholder) return std::nullopt;
  std::vector<std::string> keywords;
  for (std::string_view piece : typed.find('|') != std::string::npos ? SplitText(typed, "|")
                                                                       : std::vector<std::string_view>{typed})
    // An empty piece ("手机||耳机", a "|" at the start) would match every name; it is no keyword.
    if (!piece.empty()) keywords.emplace_back(piece);
  return keywords;
}

}  // namespace

TrialFilterResult FilterTrialOffers(const std::vector<TrialOffer>& offers, const TrialFilterSettings& settings,
                                    std::int64_t nowMs) {
  TrialFilterResult result;
  result.removed.assign(offers.size(), false);

  const std::optional<std::vector<std::string>> keywords =
      settings.keywordOn ? Keywords(settings.keywords) : std::nullopt;
  if (keywords) {
    result.byKeyword = Remove(offers, result.removed, [&](const TrialOffer& offer) {
      bool matches = false;
      for (const std::string& keyword : *keywords) matches = matches || offer.name.find(keyword) != std::string::npos;
      return settings.keepMatches ? !matches : matches;
    });
  }

  if (settings.daysOn) {
    const std::int64_t deadline = DeadlineMs(nowMs, settings.days);
    result.byDays = Remove(offers, result.removed,
                           [&](const TrialOffer& offer) { return TextToInt(offer.endTime) > deadline; });
  }

  if (settings.countOn) {
    result.byCount = Remove(offers, result.removed, [&](const TrialOffer& offer) {
      return TextToInt(offer.supplyCount) < settings.minimumCount;
    });
  }
  return result;
}

std::string TrialFilterSummary(const TrialFilterResult& result) {
  if (result.Total() == 0) return kTrialNothingFiltered;
  std::string summary;
  if (result.byKeyword > 0) summary += "本次关键词过滤共删除[" + std::to_string(result.byKeyword) + "]条数据\r\n";
  if (result.byDays > 0) summary += "本次按天数过滤共删除[" + std::to_string(result.byDays) + "]条数据\r\n";
  if (result.byCount > 0) summary += "本次按份数过滤共删除[" + std::to_string(result.byCount) + "]条数据\r\n";
  return summary + "总删除记录数为[" + std::to_string(result.Total()) + "]条数据";
}

std::vector<bool> AppliedTrialOffers(const std::vector<TrialOffer>& offers, const RecordStores& records) {
  std::vector<bool> applied(offers.size(), false);
  for (size_t i = 0; i < offers.size(); ++i) {
    const std::int64_t id = TextToInt(offers[i].id);
    applied[i] = id > 0 && records.HasTrial(id);
  }
  return applied;
}

}  // namespace ravo
