/*
 * Parses a signed decimal prefix by collecting the magnitude unsigned and applying the sign last,
 * so overflow is settled before negation.
 */
#include "data/TextNumber.h"

#include <limits>

namespace ravo {

int64_t TextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t value = 0;
  constexpr uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Testing before multiplying avoids wraparound: after 922337203685477580 a 7 still fits, an 8
    // saturates.
    if (value > (limit - digit) / 10) {
      value = limit;
      break;
    }
    value = value * 10 + digit;
  }
  int64_t result = static_cast<int64_t>(value);
  return negative ? -result : result;
}

}  // namespace ravo
