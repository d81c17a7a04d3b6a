#include "text/PrintableText.h"

#include <cstdint>

#include "text/Utf8.h"

namespace ravo {
namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;

// The length a lead byte announces; 0 for a byte that cannot start a sequence.
std::size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The bounds of the second byte after each lead (no overlong forms, no surrogates, nothing past
// U+10FFFF); every later byte is 0x80-0xBF.
bool SecondByteFits(unsigned char lead, unsigned char second) {
  if (lead == 0xE0) return second >= 0xA0 && second <= 0xBF;
  if (lead == 0xED) return second >= 0x80 && second <= 0x9F;
  if (lead == 0xF0) return second >= 0x90 && second <= 0xBF;
  if (lead == 0xF4) return second >= 0x80 && second <= 0x8F;
  return second >= 0x80 && second <= 0xBF;
}

// How many bytes from `at` form a well-formed prefix of a sequence (all of it when whole); the code
// point in `code` when whole, else kIllFormed.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  const std::size_t length = SequenceLength(lead);
  code = kIllFormed;
  if (length == 0) return 0;
  if (length == 1) {
    code = lead;
    return 1;
  }
  char32_t value = lead & (0x7F >> length);
  std::size_t i = 1;
  for (; i < length && at + i < text.size(); ++i) {
    const unsigned char next = byte(at + i);
    if (i == 1 ? !SecondByteFits(lead, next) : (next & 0xC0) != 0x80) return i;
    value = (value << 6) | (next & 0x3F);
  }
  if (i == length) code = value;
  return i;
}

bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

}  // namespace

std::string PrintableText(std::string_view text, LineFeeds lineFeeds) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t length = Decode(text, at, code);
    if (code == kIllFormed) {
      // The bytes of a broken sequence are one replacement; a byte that starts none is one too.
      AppendCodePoint(out, 0xFFFD);
      at += length == 0 ? 1 : length;
      continue;
    }
    if (code == '\t' || (code == '\n' && lineFeeds == LineFeeds::Fold)) {
      out += ' ';
    } else if (code == '\n' || !IsControl(code)) {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::size_t WholeCharactersLength(std::string_view text) {
  // A sequence is at most four bytes: only the last three can start one cut short.
  const std::size_t from = text.size() > 3 ? text.size() - 3 : 0;
  for (std::size_t at = from; at < text.size(); ++at) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
    if (length <= 1 || at + length <= text.size()) continue;
    char32_t code = 0;
    if (Decode(text, at, code) == text.size() - at) return at;
  }
  return text.size();
}

}  // namespace ravo
