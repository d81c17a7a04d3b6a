#include "reports/ReportSearchRun.h"

#include "data/TextNumber.h"

#include <cstdint>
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
    // The search ends with the last page the reply announces: replies that keep saying "success"
    // must not grow the list without end. A reply that announces no page count has no next page.
    const std::int64_t announced = TextToInt(data->totalPages);
    sink.RowAdded({page, std::move(*data)});
    if (page >= announced) break;
  }
  // A page cut short by the closing program failed only because of it.
  sink.Finished({stop.Closing() ? RunOutcome::End::Stopped : RunOutcome::End::Completed, std::nullopt});
}

}  // namespace ravo
