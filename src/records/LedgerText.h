#pragma once
// The ledger's days as a table other programs read: the terminal's `--csv` and the chart window's
// export write the same bytes, so a spreadsheet made from either lines up with the other.
#include <chrono>
#include <string>
#include <vector>

#include "records/RecordStores.h"

namespace ravo {

// The beans a day brought in from every source. A pass's own bean count is not added: it is the
// same beans its gifts already counted.
std::int64_t DayBeans(const DayTotals& day);

// A day as the ledger names it, "2027-01-04".
std::string DayText(std::chrono::year_month_day day);
// The day of `at` on the person's clock: the ledger's days are local days. Not ok() when the
// clock's zone could not be read.
std::chrono::year_month_day LocalDay(std::chrono::system_clock::time_point at);

// The `count` days that end with `last`, ascending, each the one `written` has for it or one of
// zeros: every form of the history lists every day of its range, so that the terminal's table, its
// export and the window's chart agree day for day. `written` is ascending, as ReadDays gives it.
std::vector<DayTotals> EveryDay(const std::vector<DayTotals>& written, std::chrono::year_month_day last, int count);

// One header line, then one line per day, each ended by "\n": day, beans by source, their sum,
// applications and accepted ones, the balance last seen that day (empty when none was). Every field
// is a date or a number, so nothing needs quoting.
std::string LedgerCsv(const std::vector<DayTotals>& days);

}  // namespace ravo
