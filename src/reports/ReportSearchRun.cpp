#include "reports/ReportSearchRun.h"

#include <optional>
#include <utility>

namespace ravo {

void ReportSearchRun(const HostRoles& hosts, const ReportSearchInput& input, const StopToken& stop,
                     RunSink<ReportSearchPage>& sink) {
  const auto keyword = [&input] { return ReportKeyword(input.keyword ? input.keyword->Get() : std::string()); };
  const std::string first = keyword();
  if (first.empty() || first == kReportKeywordPlaceholder) {
    sink.Message({kReportNoKeyword});
    sink.Finished({RunOutcome::End::Completed, std::string()});
    return;
  }
  for (int page = 1;; ++page) {
    if (stop.Stopped()) {
      sink.Finished({RunOutcome::End::Stopped, std::nullopt});
      return;
    }
    std::optional<ReportPageData> data = FetchReportPage(hosts, std::to_string(page), keyword(), stop.Cancel());
    if (!data) break;
    sink.RowAdded({page, std::move(*data)});
  }
  // A page cut short by the closing program failed only because of it.
  sink.Finished({stop.Closing() ? RunOutcome::End::Stopped : RunOutcome::End::Completed, std::nullopt});
}

}  // namespace ravo
