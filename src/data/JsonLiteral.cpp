#include "data/JsonLiteral.h"
#include "data/MemberIndex.h"
#include "text/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ravo {
namespace {

using Json = nlohmann::ordered_json;

constexpr double kMaxExactWhole = 9007199254740992.0;  // 2^53
// Up to this many members a duplicate name is found by a plain scan; beyond it a MemberIndex keeps
// a huge object from costing quadratic time.
constexpr size_t kLinearMemberScan = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the non-ASCII space or line terminator JavaScript skips between tokens (U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+FEFF), or 0.
size_t UnicodeSpaceLength(const char* p, const char* end) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(p[i]); };
  size_t n = static_cast<size_t>(end - p);
  if (n >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) return 2;
  if (n < 3) return 0;
  switch (byte(0)) {
    case 0xE1:
      return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    case 0xE2:
      if (byte(1) == 0x80) {
        unsigned char c = byte(2);
        return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF ? 3 : 0;
      }
      return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
    case 0xE3:
      return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    case 0xEF:
      return byte(1) == 0xBB && byte(2) == 0xBF ? 3 : 0;
    default:
      return 0;
  }
}

// LF, CR, U+2028 or U+2029: the characters that end a // comment and a line of code.
size_t LineBreakLength(const char* p, const char* end) {
  if (*p == '\n' || *p == '\r') return 1;
  if (end - p >= 3 && static_cast<unsigned char>(p[0]) == 0xE2 &&
      static_cast<unsigned char>(p[1]) == 0x80 &&
      (static_cast<unsigned char>(p[2]) == 0xA8 || static_cast<unsigned char>(p[2]) == 0xA9))
    return 3;
  return 0;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  // UTF-8 has no form for a lone surrogate half.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  AppendCodePoint(out, cp);
}

// Length of the well-formed UTF-8 sequence at p (1 for ASCII), or 0 when the bytes there are not
// one: a stray continuation byte, an overlong form, a surrogate half or a cut-off sequence.
size_t Utf8Length(const char* p, const char* end) {
  const Utf8Char c = DecodeUtf8(std::string_view(p, static_cast<size_t>(end - p)));
  return c.valid ? c.length : 0;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool ReadWhole(Json& out, int* depth) {
    Json value;
    if (!SkipBlank() || !Value(value) || !SkipBlank() || p_ != end_) return false;
    out = std::move(value);
    if (depth) *depth = maxDepth_;
    return true;
  }

 private:
  // Skips blanks and comments; false only for a comment that never ends.
  bool SkipBlank() {
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f') {
        ++p_;
      } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '/') {
        p_ += 2;
        while (p_ < end_ && LineBreakLength(p_, end_) == 0) ++p_;
      } else if (c == '/' && end_ - p_ >= 2 && p_[1] == '*') {
        size_t close = std::string_view(p_ + 2, static_cast<size_t>(end_ - p_ - 2)).find("*/");
        if (close == std::string_view::npos) return false;
        p_ += 2 + close + 2;
      } else if (size_t n = c >= 0x80 ? UnicodeSpaceLength(p_, end_) : 0) {
        p_ += n;
      } else {
        return true;
      }
    }
    return true;
  }

  bool Value(Json& out) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return Object(out);
      case '[':
        return Array(out);
      case '"':
      case '\'': {
        std::string s;
        if (!String(s)) return false;
        out = Json(std::move(s));
        return true;
      }
      case 't':
        return Word("true", Json(true), out);
      case 'f':
        return Word("false", Json(false), out);
      case 'n':
        return Word("null", Json(nullptr), out);
      default:
        if (IsDigit(*p_) || *p_ == '-' || *p_ == '.') return Number(out);
        return false;
    }
  }

  bool Word(std::string_view word, Json value, Json& out) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    out = std::move(value);
    return true;
  }

  bool Enter() {
    if (++depth_ > kMaxJsonDepth) return false;
    if (depth_ > maxDepth_) maxDepth_ = depth_;
    ++p_;
    return SkipBlank();
  }

  // After a value inside a container: true with `closed` set at the closing bracket, true at a comma
  // that continues the list, false on anything else. One trailing comma before the bracket is allowed.
  bool AfterItem(char close, bool& closed) {
    if (!SkipBlank() || p_ == end_) return false;
    if (*p_ == close) {
      ++p_;
      closed = true;
      return true;
    }
    if (*p_ != ',') return false;
    ++p_;
    if (!SkipBlank()) return false;
    if (p_ < end_ && *p_ == close) {
      ++p_;
      closed = true;
    }
    return true;
  }

  bool Array(Json& out) {
    if (!Enter()) return false;
    size_t start = items_.size();
    bool closed = p_ < end_ && *p_ == ']';
    if (closed) ++p_;
    while (!closed) {
      Json item;
      if (!Value(item)) return false;
      items_.push_back(std::move(item));
      if (!AfterItem(']', closed)) return false;
    }
    Json array(Json::value_t::array);
    array.get_ptr<Json::array_t*>()->assign(std::make_move_iterator(items_.begin() + start),
                                            std::make_move_iterator(items_.end()));
    items_.erase(items_.begin() + start, items_.end());
    out = std::move(array);
    --depth_;
    return true;
  }

  bool Object(Json& out) {
    if (!Enter()) return false;
    size_t start = members_.size();
    bool closed = p_ < end_ && *p_ == '}';
    if (closed) ++p_;
    while (!closed) {
      std::string name;
      if (!MemberName(name) || !SkipBlank() || p_ == end_ || *p_ != ':') return false;
      ++p_;
      Json value;
      if (!SkipBlank() || !Value(value)) return false;
      members_.emplace_back(std::move(name), std::move(value));
      if (!AfterItem('}', closed)) return false;
    }
    Json object(Json::value_t::object);
    BuildObject(*object.get_ptr<Json::object_t*>(), start);
    members_.erase(members_.begin() + start, members_.end());
    out = std::move(object);
    --depth_;
    return true;
  }

  // A name given twice keeps its first place and takes its last value, as a script object does.
  void BuildObject(Json::object_t& object, size_t start) {
    size_t count = members_.size() - start;
    object.reserve(count);
    if (count <= kLinearMemberScan) {
      for (size_t i = start; i < members_.size(); ++i) {
        auto& [name, value] = members_[i];
        auto same = object.begin();
        while (same != object.end() && same->first != name) ++same;
        if (same != object.end())
          same->second = std::move(value);
        else
          object.emplace_back(std::move(name), std::move(value));
      }
      return;
    }
    MemberIndex index(object, count);
    for (size_t i = start; i < members_.size(); ++i) {
      auto& [name, value] = members_[i];
      if (const Json* same = index.Find(object, name)) {
        *const_cast<Json*>(same) = std::move(value);
      } else {
        object.emplace_back(std::move(name), std::move(value));
        index.Appended(object);
      }
    }
  }

  static bool IsNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || c >= 0x80;
  }

  bool MemberName(std::string& name) {
    if (p_ == end_) return false;
    char c = *p_;
    if (c == '"' || c == '\'') return String(name);
    const char* start = p_;
    if (IsDigit(c)) {
      // A numeric name is kept as written; a leading zero would make it an octal number.
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      if (*start == '0' && p_ - start > 1) return false;
    } else if (IsNameStart(static_cast<unsigned char>(c))) {
      // Non-ASCII letters count as name characters when they are well-formed and not a space.
      size_t n = 0;
      while (p_ < end_ && (IsNameStart(static_cast<unsigned char>(*p_)) || IsDigit(*p_)) &&
             (n = Utf8Length(p_, end_)) != 0 && UnicodeSpaceLength(p_, end_) == 0)
        p_ += n;
      if (p_ == start) return false;
    } else {
      return false;
    }
    name.assign(start, p_);
    return true;
  }

  bool Hex(int digits, uint32_t& value) {
    if (end_ - p_ < digits) return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
      int h = HexValue(p_[i]);
      if (h < 0) return false;
      value = value * 16 + static_cast<uint32_t>(h);
    }
    p_ += digits;
    return true;
  }

  bool UnicodeEscape(std::string& out) {
    uint32_t cp = 0;
    if (p_ < end_ && *p_ == '{') {
      ++p_;
      const char* first = p_;
      for (int h; p_ < end_ && (h = HexValue(*p_)) >= 0; ++p_) {
        cp = cp * 16 + static_cast<uint32_t>(h);
        if (cp > 0x10FFFF) return false;
      }
      if (p_ == first || p_ == end_ || *p_ != '}') return false;
      ++p_;
    } else {
      if (!Hex(4, cp)) return false;
      if (cp >= 0xD800 && cp <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        const char* back = p_;
        p_ += 2;
        uint32_t low = 0;
        if (Hex(4, low) && low >= 0xDC00 && low <= 0xDFFF)
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        else
          p_ = back;
      }
    }
    AppendUtf8(out, cp);
    return true;
  }

  // Text is kept well-formed UTF-8, so that what the tree holds is what its JSON writes: each
  // byte that is not part of a valid sequence becomes U+FFFD.
  bool String(std::string& out) {
    const char quote = *p_++;
    auto plain = [quote](char c) {
      return c != quote && c != '\\' && c != '\n' && c != '\r' && static_cast<unsigned char>(c) < 0x80;
    };
    const char* run = p_;
    // Most strings are plain ASCII without escapes: take them in one piece.
    while (p_ < end_ && plain(*p_)) ++p_;
    if (p_ == end_) return false;
    out.assign(run, p_);
    while (p_ < end_) {
      char c = *p_;
      if (c == quote) {
        ++p_;
        return true;
      }
      if (c == '\n' || c == '\r') return false;
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (size_t n = Utf8Length(p_, end_)) {
          out.append(p_, n);
          p_ += n;
        } else {
          out += kReplacement;
          ++p_;
        }
        continue;
      }
      if (c != '\\') {
        run = p_;
        while (p_ < end_ && plain(*p_)) ++p_;
        out.append(run, p_);
        continue;
      }
      if (++p_ == end_) return false;
      if (size_t n = LineBreakLength(p_, end_)) {  // a line continuation adds nothing
        p_ += (n == 1 && *p_ == '\r' && end_ - p_ >= 2 && p_[1] == '\n') ? 2 : n;
        continue;
      }
      char e = *p_++;
      uint32_t cp = 0;
      switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '0':
          if (p_ < end_ && IsDigit(*p_)) return false;  // octal escapes are not data
          out += '\0';
          break;
        case 'x':
          if (!Hex(2, cp)) return false;
          AppendUtf8(out, cp);
          break;
        case 'u':
          if (!UnicodeEscape(out)) return false;
          break;
        default:
          if (IsDigit(e)) return false;
          // Any other escaped character stands for itself; a non-ASCII one is read as above.
          if (static_cast<unsigned char>(e) >= 0x80)
            --p_;
          else
            out += e;
          break;
      }
    }
    return false;
  }

  bool Number(Json& out) {
    const char* start = p_;
    bool negative = *p_ == '-';
    if (negative) ++p_;
    if (end_ - p_ >= 2 && p_[0] == '0' && (p_[1] == 'x' || p_[1] == 'X')) {
      p_ += 2;
      const char* first = p_;
      double value = 0;
      for (int h; p_ < end_ && (h = HexValue(*p_)) >= 0; ++p_) value = value * 16 + h;
      if (p_ == first) return false;
      out = JsonNumber(negative ? -value : value);
      return true;
    }
    const char* digits = p_;
    while (p_ < end_ && IsDigit(*p_)) ++p_;
    size_t wholeDigits = static_cast<size_t>(p_ - digits);
    if (wholeDigits > 1 && *digits == '0') return false;  // a leading zero would be octal
    bool whole = true;
    size_t fractionDigits = 0;
    if (p_ < end_ && *p_ == '.') {
      whole = false;
      const char* fraction = ++p_;
      while (p_ < end_ && IsDigit(*p_)) ++p_;
      fractionDigits = static_cast<size_t>(p_ - fraction);
    }
    if (wholeDigits == 0 && fractionDigits == 0) return false;
    long exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      bool negativeExponent = p_ < end_ && *p_ == '-';
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      const char* first = p_;
      for (; p_ < end_ && IsDigit(*p_); ++p_)
        if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
      if (p_ == first) return false;
      if (negativeExponent) exponent = -exponent;
    }
    if (whole && wholeDigits <= 15) {  // exact in a double, so the integer is the same value
      int64_t value = 0;
      for (const char* d = digits; d < p_; ++d) value = value * 10 + (*d - '0');
      out = Json(negative ? -value : value);
      return true;
    }
    double value = 0;
    auto [end, error] = std::from_chars(start, p_, value);
    if (error == std::errc::result_out_of_range) {
      // Too large becomes infinity and too small zero, as in a script. The decimal magnitude is
      // the place of the first significant digit plus the exponent.
      long place = 0;
      if (wholeDigits > 0 && *digits != '0') {
        place = static_cast<long>(wholeDigits);
      } else {
        const char* d = digits + wholeDigits + 1;
        while (d < p_ && *d == '0') ++d, --place;
      }
      value = place + exponent > 0 ? HUGE_VAL : 0.0;
      if (negative) value = -value;
    } else if (error != std::errc() || end != p_) {
      return false;
    }
    out = JsonNumber(value);
    return true;
  }

  const char* p_;
  const char* end_;
  int depth_ = 0;
  int maxDepth_ = 0;
  // Items and members of the containers being read, shared by all levels as stacks so that each
  // array or object is allocated once at its final size.
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace

nlohmann::ordered_json JsonNumber(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= kMaxExactWhole)
    return Json(static_cast<int64_t>(value));
  return Json(value);
}

bool ReadJsonLiteral(std::string_view text, nlohmann::ordered_json& out, int* depth) {
  try {
    return Reader(text).ReadWhole(out, depth);
  } catch (const std::exception&) {  // only allocation can throw here
    return false;
  }
}

}  // namespace ravo
