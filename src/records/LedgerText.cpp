#include "records/LedgerText.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace ravo {

std::string DayText(std::chrono::year_month_day day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()), static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()));
  return text;
}

std::chrono::year_month_day LocalDay(std::chrono::system_clock::time_point at) {
  const std::time_t now = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  return std::chrono::year{local.tm_year + 1900} / std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
         std::chrono::day{static_cast<unsigned>(local.tm_mday)};
}

std::vector<DayTotals> EveryDay(const std::vector<DayTotals>& written, std::chrono::year_month_day last, int count) {
  std::vector<DayTotals> days;
  days.reserve(static_cast<size_t>(std::max(count, 0)));
  const std::chrono::sys_days end{last};
  auto next = written.begin();
  for (int back = count - 1; back >= 0; --back) {
    const std::string day = DayText(std::chrono::year_month_day{end - std::chrono::days{back}});
    while (next != written.end() && next->day < day) ++next;
    if (next != written.end() && next->day == day) {
      days.push_back(*next++);
    } else {
      days.emplace_back();
      days.back().day = day;
    }
  }
  return days;
}

std::int64_t DayBeans(const DayTotals& day) { return day.giftListBeans + day.probeBeans + day.signInBeans; }

std::string LedgerCsv(const std::vector<DayTotals>& days) {
  std::string out = "day,gift_list_beans,probe_beans,sign_in_beans,beans,applications,accepted,balance\n";
  out.reserve(out.size() + days.size() * 48);
  for (const DayTotals& day : days) {
    for (const std::string& field :
         {day.day, std::to_string(day.giftListBeans), std::to_string(day.probeBeans), std::to_string(day.signInBeans),
          std::to_string(DayBeans(day)), std::to_string(day.applications), std::to_string(day.accepted),
          day.hasBalance ? std::to_string(day.balance) : std::string()}) {
      out += field;
      out += ',';
    }
    out.back() = '\n';
  }
  return out;
}

}  // namespace ravo
