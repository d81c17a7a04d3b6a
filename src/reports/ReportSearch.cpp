#include "reports/ReportSearch.h"

#include <algorithm>

#include "data/JsonDoc.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "publisher/PublisherService.h"
#include "text/TextHelpers.h"

namespace ravo {

namespace {

// Identifiers come from the server; anything but plain digits is escaped before it goes into a
// path, so a crafted one cannot reach another page or host.
std::string PathPart(const std::string& text) {
  // all_of holds for an empty range, so emptiness is tested apart.
  bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits ? text : UrlEncode(text, true, true);
}

}  // namespace

std::string ReportKeyword(std::string typed) {
  // Works on the by-value copy; ReportSearchRun compares the result with the empty text and the
  // placeholder.
  RemoveSpaces(typed);
  return typed;
}

ReportPageData ParseReportPage(std::string_view reply, const HostRoles& hosts) {
  ReportPageData page;
  JsonDoc doc;
  doc.Parse(reply);
  page.totalPages = doc.GetText("totalpage");
  page.total = doc.GetText("total");
  int n = doc.Count("data");
  for (int i = 0; i < n; ++i) {
    std::string at = "data[" + std::to_string(i) + "].";
    ReportRow row;
    row.productName = doc.GetText(at + "skuName");
    row.published = TimestampToDateText(doc.GetText(at + "created_time"));
    row.reportUrl = hosts.Url("https", HostRole::TryHost, "/report/" + PathPart(doc.GetText(at + "operator")) + ".html");
    row.productUrl = hosts.Url("https", HostRole::ItemHost,
                              std::string("/").append(PathPart(doc.GetText(at + "skuId"))).append(".html"));
    page.rows.push_back(std::move(row));
  }
  return page;
}

std::optional<ReportPageData> FetchReportPage(const HostRoles& hosts, std::string_view page, std::string_view keyword,
                                              const std::atomic<bool>* cancel) {
  std::optional<std::string> reply = ReportPageQuery(hosts, page, keyword, cancel);
  // Ends the loop in ReportSearchRun, which a page without rows does not do by itself.
  if (!reply) return std::nullopt;
  return ParseReportPage(*reply, hosts);
}

}  // namespace ravo
