#include "cli/Progress.h"

#include <algorithm>
#include <cmath>

namespace ravo {

std::string DurationText(double seconds) {
  const long total = std::max(0L, std::lround(seconds));
  const long hours = total / 3600, minutes = total % 3600 / 60, rest = total % 60;
  if (hours > 0) return std::to_string(hours) + "小时" + std::to_string(minutes) + "分";
  if (minutes > 0) return std::to_string(minutes) + "分" + std::to_string(rest) + "秒";
  return std::to_string(rest) + "秒";
}

std::string ProgressBar(int done, int total, double elapsedSeconds, int width) {
  done = std::clamp(done, 0, std::max(total, 0));
  const int filled = total > 0 ? static_cast<int>(static_cast<long long>(width) * done / total) : 0;
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '=');
  if (filled < width) {
    line += '>';
    line.append(static_cast<size_t>(width - filled - 1), ' ');
  }
  line += "]  " + std::to_string(done) + "/" + std::to_string(total);
  if (done > 0 && done < total) line += "  剩余约 " + DurationText(elapsedSeconds / done * (total - done));
  return line;
}

}  // namespace ravo
