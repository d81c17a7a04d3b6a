#include "records/LedgerText.h"

namespace ravo {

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
