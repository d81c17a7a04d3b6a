#include "cli/Progress.h"
#include "text/Utf8.h"

#include <algorithm>
#include <cmath>

namespace ravo {

std::string DurationText(double seconds) {
  // Rounding comes before the split, so 59.6 gives 1分0秒 and not 60秒; negatives become 0.
  const long total = std::max(0L, std::lround(seconds));
  const long hours = total / 3600, minutes = total % 3600 / 60, rest = total % 60;
  if (hours > 0) return std::to_string(hours) + "小时" + std::to_string(minutes) + "分";
  if (minutes > 0) return std::to_string(minutes) + "分" + std::to_string(rest) + "秒";
  return std::to_string(rest) + "秒";
}

std::string ProgressBar(int done, int total, double elapsedSeconds, int width) {
  done = std::clamp(done, 0, std::max(total, 0));
  // Multiplied as long long to avoid int overflow, then rounded down: 12 of 40 at width 30 fills
  // 9.
  const int filled = total > 0 ? static_cast<int>(static_cast<long long>(width) * done / total) : 0;
  std::string line = "[";
  line.append(static_cast<size_t>(filled), '=');
  if (filled < width) {
    line += '>';
    line.append(static_cast<size_t>(width - filled - 1), ' ');
  }
  line += "]  " + std::to_string(done) + "/" + std::to_string(total);
  // For example, 12 of 40 after 60 seconds leaves 60 / 12 * 28 = 140, shown as 2分20秒.
  if (done > 0 && done < total) line += "  剩余约 " + DurationText(elapsedSeconds / done * (total - done));
  return line;
}

namespace {

// The code point at text[at], its length in `length`; a byte that starts no well-formed sequence
// counts as one character of its own.
char32_t DecodeAt(std::string_view text, size_t at, size_t& length) {
  const Utf8Char c = DecodeUtf8(text.substr(at));
  length = c.valid ? c.length : 1;
  return c.valid ? c.code : static_cast<unsigned char>(text[at]);
}

int ColumnsOf(char32_t code) {
  if ((code >= 0x0300 && code <= 0x036F) || code == 0x200B) return 0;
  static constexpr char32_t kWide[][2] = {
      {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
      {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
      {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD}};
  for (const auto& range : kWide)
    if (code >= range[0] && code <= range[1]) return 2;
  return 1;
}

}  // namespace

int TerminalColumns(std::string_view text) {
  int columns = 0;
  for (size_t at = 0, length = 0; at < text.size(); at += length) columns += ColumnsOf(DecodeAt(text, at, length));
  return columns;
}

std::string FitToColumns(std::string_view text, int columns) {
  int used = 0;
  size_t at = 0;
  for (size_t length = 0; at < text.size(); at += length) {
    const int next = ColumnsOf(DecodeAt(text, at, length));
    // Stops before advancing, so a wide character with one column left is dropped whole.
    if (used + next > columns) break;
    used += next;
  }
  return std::string(text.substr(0, at));
}

}  // namespace ravo
