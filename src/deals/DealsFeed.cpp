#include "deals/DealsFeed.h"

#include <cstdint>

#include "data/JsonDoc.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "http/PageFetch.h"

namespace ravo {

std::string DealsFeedUrl(const HostRoles& hosts) { return hosts.Url("https", HostRole::PublisherSiteHost, kDealsFeedPath); }

std::string DealDateText(std::string_view dateline) {
  // The feed's seconds are taken as a 32-bit number and shown through the millisecond reading, so
  // a current time comes out in the machine's own zone.
  auto seconds = static_cast<std::int32_t>(TextToInt(dateline));
  return TimestampToDateText(std::to_string(static_cast<std::int64_t>(seconds) * 1000));
}

std::vector<DealRow> ParseDeals(std::string_view reply) {
  std::vector<DealRow> rows;
  JsonDoc doc;
  if (!doc.Parse(reply)) return rows;
  int n = doc.Count();
  rows.reserve(n > 0 ? static_cast<size_t>(n) : 0);
  for (int i = 0; i < n; ++i) {
    std::string at = "[" + std::to_string(i) + "].";
    DealRow row;
    row.title = doc.GetText(at + "title");
    row.published = DealDateText(doc.GetText(at + "dateline"));
    row.source = doc.GetText(at + "source") == "1" ? "赚客吧" : "微博";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<DealRow> FetchDeals(const HostRoles& hosts) {
  PageFetchArgs args;
  args.url = DealsFeedUrl(hosts);
  return ParseDeals(PageFetch(args));
}

}  // namespace ravo
