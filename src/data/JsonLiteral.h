#pragma once
// Reads one data literal into a value tree: strict JSON, and also the forms a JavaScript object
// literal uses for plain data, because several replies embed configuration written that way.
//
// Accepted beyond JSON: member names without quotes (identifiers or plain decimal digits), strings
// in single quotes, the escapes \' \v \0 \xHH \u{H...} and line continuations, hexadecimal integers,
// numbers such as .5 and 5., one trailing comma in an array or object, // and /* */ comments, and
// the Unicode spaces JavaScript skips. Nothing is ever evaluated: a name that is not a literal
// (undefined, NaN, a call, a function) makes the text unreadable.
//
// Numbers follow JavaScript: each is a double. A whole value of magnitude up to 2^53 is stored as an
// integer so that it is written back without a fraction, as JSON.stringify writes it.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace ravo {

// Deepest nesting of arrays and objects a tree may have. Serialising and copying a tree recurse once
// per level, so the cap keeps every tree far from the end of any thread's stack.
inline constexpr int kMaxJsonDepth = 512;

// Replaces `out` with the value the whole text denotes and returns true; on failure returns false
// and leaves `out` untouched. `depth`, when given, receives the deepest nesting the text reached (0
// for a scalar, 1 for a flat array or object): the value's own depth, or more where a repeated key
// replaced a deeper member, so a cap checked against it is never passed by the value.
bool ReadJsonLiteral(std::string_view text, nlohmann::ordered_json& out, int* depth = nullptr);

// The tree's form of a number: an integer when the double is whole and exactly representable,
// otherwise the double itself.
nlohmann::ordered_json JsonNumber(double value);

}  // namespace ravo
