#pragma once
// `ravo history`: what an account's passes brought in, day by day, from the ledger in its records.
// Every form lists every day of the range, a day nothing happened on with zeros, so that a script
// plots the days without filling gaps and the three forms agree line for line. Nothing here asks the
// store or the keyring, and a records file that is not there is not made.
//
// Thread contract: the calling thread's, one command at a time, as for the commands themselves.
#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "records/RecordStores.h"

namespace ravo::cli {

// One JSON object: {"account", "from", "to", "days": [{"day", "gift_list_beans", "probe_beans",
// "sign_in_beans", "beans", "applications", "accepted", "balance"}]}, every count a number and the
// balance null on a day none was seen; one line.
std::string HistoryJson(const std::string& account, const std::vector<DayTotals>& days);

// One line per day in `columns` terminal columns: the day, its beans, a bar of block characters
// scaled to the largest day, and the day's numbers beside it, aligned from day to day. A narrow
// terminal drops the numbers beside the bar before the bar, and the bar before the day's beans.
// `colour` draws the bars in colour, through WriteControls.
void PrintHistoryBars(std::ostream& out, const std::vector<DayTotals>& days, int columns, bool colour);

// The command, on the arguments ReadHistoryArguments read.
int HistoryCommand(CommandContext& context, const HistoryArguments& args);

}  // namespace ravo::cli
