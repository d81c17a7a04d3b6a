#pragma once
// How far a pass has got, as one terminal line: a bar, the counts and the time left.
#include <string>

namespace ravo {

// A duration for the person: "45秒", "3分20秒", "1小时5分".
std::string DurationText(double seconds);

// "[=========>          ]  12/40  剩余约 3分20秒": the time left is the average time of the items
// done so far times the items left; unknown (and left out) before the first item is done.
std::string ProgressBar(int done, int total, double elapsedSeconds, int width = 30);

}  // namespace ravo
