#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace ravo {

// The integer value of a text read from its leading digits, after optional leading blanks and an
// optional sign; a text without leading digits is 0. Values beyond 64 bits saturate.
int64_t TextToInt(std::string_view text);

// The value of a text that is a run of ASCII digits and nothing else, when it fits 64 bits; nothing
// for any other text, where TextToInt would read some other number.
std::optional<int64_t> DigitsNumber(std::string_view text);

}  // namespace ravo
