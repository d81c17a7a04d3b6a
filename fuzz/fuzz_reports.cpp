// The publisher's replies: a page of the trial report search and the version answer, both read as
// UTF-8 text. A report's operator and product ids become the links the list opens, so each link
// must stay on its host and path whatever the reply says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "http/HostRoles.h"
#include "publisher/PublisherService.h"
#include "reports/ReportSearch.h"

using ravo::fuzz::InertUrlPiece;
using ravo::fuzz::Require;

namespace {

void CheckLink(const std::string& url, const std::string& prefix) {
  Require(url.starts_with(prefix) && url.ends_with(".html"), "a report link keeps its host and form");
  Require(InertUrlPiece(std::string_view(url).substr(prefix.size(), url.size() - prefix.size() - 5)),
          "an id in a report link is percent-encoded");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ravo::HostRoles hosts;
  static const std::string reportPrefix = hosts.Url("https", ravo::HostRole::TryHost, "/report/");
  static const std::string productPrefix = hosts.Url("https", ravo::HostRole::ItemHost, "/");

  const std::string text = ravo::Utf8ToAnsi(std::string_view(reinterpret_cast<const char*>(data), size));
  const ravo::ReportPageData page = ravo::ParseReportPage(text, hosts);
  Require(ravo::IsValidUtf8(page.totalPages) && ravo::IsValidUtf8(page.total), "page counts are valid UTF-8");
  Require(page.rows.size() <= text.size(), "no more rows than the reply has bytes");
  for (const ravo::ReportRow& row : page.rows) {
    Require(ravo::IsValidUtf8(row.productName) && ravo::IsValidUtf8(row.published), "row texts are valid UTF-8");
    CheckLink(row.reportUrl, reportPrefix);
    CheckLink(row.productUrl, productPrefix);
  }

  const ravo::VersionAnswer version = ravo::ParseVersionReply(text);
  using Says = ravo::VersionAnswer::Says;
  Require(version.says == Says::NoVersion || version.says == Says::Current || version.says == Says::Other,
          "the version answer says one of its three things");
  Require(version.version.empty() == (version.says == Says::NoVersion), "only an answer without a version says none");
  Require(version.says != Says::Current || version.version == ravo::kRunningVersion, "current is this version");
  Require(ravo::IsValidUtf8(version.version) && ravo::IsValidUtf8(version.data), "the version texts are valid UTF-8");
  return 0;
}
