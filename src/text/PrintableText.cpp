#include "text/PrintableText.h"

#include <cstdint>

#include "text/Utf8.h"

namespace ravo {
namespace {

constexpr char32_t kIllFormed = 0xFFFFFFFF;

// How many bytes from `at` form a well-formed prefix of a sequence (all of it when whole); the code
// point in `code` when whole, else kIllFormed.
std::size_t Decode(std::string_view text, std::size_t at, char32_t& code) {
  const Utf8Char c = DecodeUtf8(text.substr(at));
  code = c.valid ? c.code : kIllFormed;
  return c.length;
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
      at += length;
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
    const std::size_t length = Utf8LeadLength(static_cast<unsigned char>(text[at]));
    if (length <= 1 || at + length <= text.size()) continue;
    char32_t code = 0;
    if (Decode(text, at, code) == text.size() - at) return at;
  }
  return text.size();
}

}  // namespace ravo
