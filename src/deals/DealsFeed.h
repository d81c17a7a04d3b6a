#pragma once
// The publisher's deals feed: where it lives and how its JSON array becomes list rows.
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"

namespace ravo {

inline constexpr std::string_view kDealsFeedPath = "/extend/cron/xianbao/soft_xianbao.php";

// The texts of one deal as the list shows them, without the running number.
struct DealRow {
  std::string title;
  std::string published;
  std::string source;
};

std::string DealsFeedUrl(const HostRoles& hosts);

// One row per element of the reply's root; none when the reply is no JSON at all. A member that is
// missing reads as empty, so its row still appears (a dateline of 0, a source of 微博).
std::vector<DealRow> ParseDeals(std::string_view reply);

// The dateline (Unix seconds, a number or its text) as the list shows it, in the machine's zone.
std::string DealDateText(std::string_view dateline);

// Fetches the feed once; an unreachable or unreadable feed gives no rows.
std::vector<DealRow> FetchDeals(const HostRoles& hosts);

}  // namespace ravo
