#pragma once
// One page of the trial report search: the publisher's reply turned into the texts of the list.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"

namespace ravo {

inline constexpr char kReportKeywordPlaceholder[] = "输入搜索关键词";

// The texts of one report as the list shows them, without the running number.
struct ReportRow {
  std::string productName;
  std::string published;
  std::string reportUrl;
  std::string productUrl;
};

struct ReportPageData {
  std::string totalPages;
  std::string total;
  std::vector<ReportRow> rows;
};

// The keyword as it is sent: every blank removed.
std::string ReportKeyword(std::string typed);

// The reply of a page that succeeded. A report with missing fields still gives its row.
ReportPageData ParseReportPage(std::string_view reply, const HostRoles& hosts);

// Asks for one page; nothing when the reply does not tell of success. `cancel`, when set, ends the
// request at once.
std::optional<ReportPageData> FetchReportPage(const HostRoles& hosts, std::string_view page, std::string_view keyword,
                                              const std::atomic<bool>* cancel = nullptr);

}  // namespace ravo
