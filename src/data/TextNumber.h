#pragma once
#include <cstdint>
#include <string_view>

namespace ravo {

// The integer value of a text read from its leading digits, after optional leading blanks and an
// optional sign; a text without leading digits is 0. Values beyond 64 bits saturate.
int64_t TextToInt(std::string_view text);

}  // namespace ravo
