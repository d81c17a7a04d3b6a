#pragma once
// How far a pass has got, as one terminal line: a bar, the counts and the time left.
#include <string>
#include <string_view>

namespace ravo {

// A duration for the person: "45秒", "3分20秒", "1小时5分".
std::string DurationText(double seconds);

// "[=========>          ]  12/40  剩余约 3分20秒": the time left is the average time of the items
// done so far times the items left; unknown (and left out) before the first item is done.
std::string ProgressBar(int done, int total, double elapsedSeconds, int width = 30);

// The columns a UTF-8 text takes on a terminal: two for the wide (East Asian) characters, none for
// combining marks, one for the rest.
int TerminalColumns(std::string_view text);

// The longest start of the text, cut between characters, that fits in `columns`. A line that
// wrapped could not be rewritten in place.
std::string FitToColumns(std::string_view text, int columns);

}  // namespace ravo
