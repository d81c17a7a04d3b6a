#pragma once
// The ledger's days as a table other programs read: the terminal's `--csv` and the chart window's
// export write the same bytes, so a spreadsheet made from either lines up with the other.
#include <string>
#include <vector>

#include "records/RecordStores.h"

namespace ravo {

// The beans a day brought in from every source. A pass's own bean count is not added: it is the
// same beans its gifts already counted.
std::int64_t DayBeans(const DayTotals& day);

// One header line, then one line per day, each ended by "\n": day, beans by source, their sum,
// applications and accepted ones, the balance last seen that day (empty when none was). Every field
// is a date or a number, so nothing needs quoting.
std::string LedgerCsv(const std::vector<DayTotals>& days);

}  // namespace ravo
