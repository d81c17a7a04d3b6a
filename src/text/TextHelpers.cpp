#include "text/TextHelpers.h"

#include <algorithm>
#include <functional>

namespace ravo {

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}
namespace {

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000
constexpr std::string_view kQuoteAlias = "#引号";
constexpr std::string_view kDeleted = "=deleted";
constexpr std::string_view kHeaderSeparator = ": ";

// Length of the space at the start of `text`, 0 when it does not start with one.
size_t SpaceAt(std::string_view text) {
  if (!text.empty() && text.front() == ' ') return 1;
  if (text.starts_with(kFullWidthSpace)) return kFullWidthSpace.size();
  return 0;
}

size_t SpaceBefore(std::string_view text) {
  if (!text.empty() && text.back() == ' ') return 1;
  if (text.ends_with(kFullWidthSpace)) return kFullWidthSpace.size();
  return 0;
}

// Calls fn(piece) for every piece of the splitting rule, without building a vector.
template <typename Fn>
void ForEachPiece(std::string_view text, std::string_view separator, Fn&& fn) {
  if (text.empty()) return;
  if (separator.empty()) {
    fn(text);
    return;
  }
  size_t start = 0;
  while (true) {
    size_t hit = text.find(separator, start);
    if (hit == std::string_view::npos) {
      if (start < text.size()) fn(text.substr(start));
      return;
    }
    fn(text.substr(start, hit - start));
    start = hit + separator.size();
  }
}

size_t CountPieces(std::string_view text, std::string_view separator) {
  size_t n = 0;
  ForEachPiece(text, separator, [&n](std::string_view) { ++n; });
  return n;
}

size_t Find(std::string_view text, std::string_view marker, size_t from = 0) {
  if (marker.empty()) return std::string_view::npos;
  return text.find(marker, from);
}

// A marker with every "#引号" turned into a double quote; the common case copies nothing.
class Marker {
 public:
  explicit Marker(std::string_view marker) : view_(marker) {
    size_t hit = marker.find(kQuoteAlias);
    if (hit == std::string_view::npos) return;
    size_t start = 0;
    while (hit != std::string_view::npos) {
      owned_.append(marker.substr(start, hit - start));
      owned_.push_back('"');
      start = hit + kQuoteAlias.size();
      hit = marker.find(kQuoteAlias, start);
    }
    owned_.append(marker.substr(start));
    view_ = owned_;
  }
  std::string_view view() const { return view_; }

 private:
  std::string owned_;
  std::string_view view_;
};

// An insert-only hash set of views in one flat table: MergeCookies runs under the cookie lock after
// every reply, so it should neither allocate per pair nor go quadratic on a long cookie text.
class ViewSet {
 public:
  explicit ViewSet(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity <<= 1;
    slots_.resize(capacity);
  }

  // True when `view` was not in the set yet.
  bool Insert(std::string_view view) {
    if (view.data() == nullptr) view = std::string_view("", 0);  // null data marks a free slot
    size_t mask = slots_.size() - 1;
    for (size_t i = std::hash<std::string_view>{}(view) & mask;; i = (i + 1) & mask) {
      std::string_view& slot = slots_[i];
      if (slot.data() == nullptr) {
        slot = view;
        return true;
      }
      if (slot == view) return false;
    }
  }

 private:
  std::vector<std::string_view> slots_;
};

void AppendCapitalized(std::string& out, std::string_view text) {
  if (text.empty()) return;
  char first = text.front();
  out.push_back(first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first);
  out.append(text.substr(1));
}

void AppendHeaderName(std::string& out, std::string_view name) {
  if (name.find('-') == std::string_view::npos) {
    AppendCapitalized(out, name);
    return;
  }
  bool first = true;
  ForEachPiece(name, "-", [&](std::string_view piece) {
    if (!first) out.push_back('-');
    first = false;
    AppendCapitalized(out, piece);
  });
}

}  // namespace

std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  ForEachPiece(text, separator, [&pieces](std::string_view piece) { pieces.push_back(piece); });
  return pieces;
}

std::string_view TrimSpaces(std::string_view text) {
  while (size_t n = SpaceAt(text)) text.remove_prefix(n);
  while (size_t n = SpaceBefore(text)) text.remove_suffix(n);
  return text;
}

void RemoveSpaces(std::string& text) {
  size_t write = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    if (size_t n = SpaceAt(rest)) {
      rest.remove_prefix(n);
      continue;
    }
    text[write++] = rest.front();
    rest.remove_prefix(1);
  }
  text.resize(write);
}

std::string TextBetween(std::string_view text, std::string_view left, std::string_view right) {
  Marker l(left), r(right);
  size_t begin = Find(text, l.view());
  if (begin == std::string_view::npos) return {};
  begin += l.view().size();
  size_t end = Find(text, r.view(), begin);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> AllTextsBetween(std::string_view text, std::string_view left,
                                         std::string_view right) {
  std::vector<std::string> pieces;
  size_t from = 0;
  while (true) {
    size_t begin = Find(text, left, from);
    if (begin == std::string_view::npos) break;
    begin += left.size();
    size_t end = Find(text, right, begin);
    if (end == std::string_view::npos) break;
    pieces.emplace_back(text.substr(begin, end - begin));
    from = begin;
  }
  return pieces;
}

std::string TextBefore(std::string_view text, std::string_view marker) {
  size_t hit = Find(text, marker);
  if (hit == std::string_view::npos) return {};
  return std::string(text.substr(0, hit));
}

std::string HeaderName(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(TrimSpaces(line.substr(0, colon)));
}

std::string TextAfterColon(std::string_view line) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return std::string(TrimSpaces(line.substr(colon + 1)));
}

std::string CapitalizeFirst(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCapitalized(out, text);
  return out;
}

std::string NormalizeHeaders(std::string_view block) {
  std::string out;
  out.reserve(block.size() + 8);
  ForEachPiece(block, "\r\n", [&out](std::string_view line) {
    size_t colon = line.find(kHeaderSeparator);
    if (colon == std::string_view::npos) return;
    std::string_view name = line.substr(0, colon);
    std::string_view rest = line.substr(colon + kHeaderSeparator.size());
    // The value survives only when the line splits at ": " into exactly two pieces; an empty
    // trailing piece does not count as one, so "A: b: " keeps "b".
    std::string_view value;
    size_t next = rest.find(kHeaderSeparator);
    if (next == std::string_view::npos) {
      value = rest;
    } else if (next + kHeaderSeparator.size() == rest.size()) {
      value = rest.substr(0, next);
    }
    AppendHeaderName(out, name);
    out.append(kHeaderSeparator);
    out.append(value);
    out.append("\r\n");
  });
  if (!out.empty()) out.resize(out.size() - 2);
  return out;
}

std::string_view CookieName(std::string_view pair) {
  return TrimSpaces(pair.substr(0, pair.find('=')));
}

std::string RemoveDuplicates(std::string_view text, std::string_view separator) {
  std::string out;
  out.reserve(text.size());
  ViewSet seen(CountPieces(text, separator));
  bool first = true;
  ForEachPiece(text, separator, [&](std::string_view piece) {
    if (!seen.Insert(piece)) return;
    if (!first) out.append(separator);
    first = false;
    out.append(piece);
  });
  return out;
}

std::string MergeCookies(std::string& old, std::string& received) {
  RemoveSpaces(old);
  RemoveSpaces(received);

  std::vector<std::string_view> pairs;
  pairs.reserve(std::count(old.begin(), old.end(), ';') +
                std::count(received.begin(), received.end(), ';') + 2);
  ForEachPiece(received, ";", [&pairs](std::string_view pair) { pairs.push_back(pair); });

  // An older pair joins the list only when no pair already in it (received or older) has its name.
  ViewSet names(pairs.capacity());
  for (std::string_view pair : pairs) names.Insert(CookieName(pair));
  ForEachPiece(old, ";", [&](std::string_view pair) {
    if (names.Insert(CookieName(pair))) pairs.push_back(pair);
  });

  // Joining the kept pairs with "; " and splitting that again drops the last pair when it is empty
  // (an empty trailing piece does not count); dropping it here gives the same text without the
  // round trip.
  std::erase_if(pairs, [](std::string_view pair) { return pair.ends_with(kDeleted); });
  if (!pairs.empty() && pairs.back().empty()) pairs.pop_back();

  std::string merged;
  merged.reserve(old.size() + received.size() + 2 * pairs.size());
  ViewSet seen(pairs.size());
  bool first = true;
  for (std::string_view pair : pairs) {
    if (!seen.Insert(pair)) continue;
    if (!first) merged.append("; ");
    first = false;
    merged.append(pair);
  }
  old = merged;
  return merged;
}

}  // namespace ravo
