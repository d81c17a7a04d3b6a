#pragma once
// The trial report search: the publisher's report pages for a keyword, one after another, until a
// page fails or the search is stopped.
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "http/HostRoles.h"
#include "reports/ReportSearch.h"
#include "session/RunControl.h"

namespace ravo {

// What the search is given: the keyword box as typed. It is read anew before every page, so an edit
// during the search steers its next page.
struct ReportSearchInput {
  std::shared_ptr<const LiveValue<std::string>> keyword;
};

// One page the search has read: its number (from 1), the publisher's page total and report count
// for the whole search, and the page's reports in order.
struct ReportSearchPage {
  int page = 0;
  ReportPageData data;
};

inline constexpr char kReportNoKeyword[] = "请先输入关键词再进行搜索";

// Reports each page that succeeded with RowAdded, the pages in order. A keyword that is empty or
// the box's placeholder (blanks removed) gets kReportNoKeyword as a message, sends nothing and ends
// with no closing message. Otherwise the search ends with the starter's closing message: when a page
// fails, or before the next page once `stop` says so (the page under way still lands).
void ReportSearchRun(const HostRoles& hosts, const ReportSearchInput& input, const StopToken& stop,
                     RunSink<ReportSearchPage>& sink);

}  // namespace ravo
