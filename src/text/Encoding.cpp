#include "text/Encoding.h"

#include "text/Gbk.h"

namespace ravo {
namespace {

std::string_view UpToNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

bool IsUnreserved(unsigned char c) {
  return c == '-' || c == '.' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

std::string PercentEncode(std::string_view bytes, bool keepUnreserved) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (char ch : bytes) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (keepUnreserved && IsUnreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view bytes) {
  return SanitizeUtf8(UpToNul(bytes));
}

std::string AnsiToUtf8(std::string_view text) {
  return SanitizeUtf8(UpToNul(text));
}

std::string UrlEncode(std::string_view text, bool keepUnreserved, bool utf8) {
  std::string_view cut = UpToNul(text);
  if (cut.empty()) return {};
  if (!utf8) return PercentEncode(Utf8ToGbk(cut), keepUnreserved);
  // Valid text, the normal case, is encoded straight from the caller's bytes without a copy.
  if (IsValidUtf8(cut)) return PercentEncode(cut, keepUnreserved);
  return PercentEncode(AnsiToUtf8(cut), keepUnreserved);
}

std::string UrlValue(std::string_view value) {
  const bool digits = !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  return digits ? std::string(value) : UrlEncode(value, true, true);
}

}  // namespace ravo
