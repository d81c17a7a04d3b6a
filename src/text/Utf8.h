#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ravo {

// The length a lead byte announces: 1 for ASCII, 2..4 for a lead byte, 0 for a byte that can
// start no sequence (a continuation byte, C0, C1, F5..FF).
constexpr std::size_t Utf8LeadLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

struct Utf8Char {
  char32_t code = 0;        // the code point, U+FFFD when not valid
  std::size_t length = 0;   // bytes taken, at least 1
  bool valid = false;       // a whole, well-formed sequence
};

// The character at the start of `text`, which must not be empty. A broken sequence takes the bytes
// that still began a well-formed one before it went wrong (at least the first), so a reader always
// advances and a cut or spoiled character is one replacement, never more. No overlong form, nothing
// past U+10FFFF, and no surrogate half unless `allowSurrogates` (the three-byte halves a script
// engine's CESU-8 keeps).
constexpr Utf8Char DecodeUtf8(std::string_view text, bool allowSurrogates = false) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = Utf8LeadLength(lead);
  if (length == 1) return {lead, 1, true};
  if (length == 0) return {0xFFFD, 1, false};
  char32_t code = lead & (0x7F >> length);
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED && !allowSurrogates) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= text.size()) return {0xFFFD, i, false};
    const auto next = static_cast<unsigned char>(text[i]);
    if (next < low || next > high) return {0xFFFD, i, false};
    code = (code << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {code, length, true};
}

// Appends the code point's UTF-8 form. Surrogate halves are written as they are (three bytes
// each, as CESU-8 does); callers that need well-formed UTF-8 replace them first.
inline void AppendCodePoint(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace ravo
