#pragma once
// What the targets share: a property that does not hold stops the run and names itself, so the
// input that broke it is kept, and the input's first byte can choose among a family's parsers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ravo::fuzz {

inline void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

// The first byte picks one of `routes` parsers; the rest is that parser's input. An empty input
// takes route 0 with nothing.
struct Routed {
  unsigned route = 0;
  std::string_view rest;
};
inline Routed Route(const uint8_t* data, size_t size, unsigned routes) {
  if (size == 0) return {};
  return {data[0] % routes, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

inline bool Contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

inline size_t Occurrences(std::string_view text, std::string_view piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// A path piece built from outside text may only hold what percent-encoding leaves: ASCII letters,
// digits, "-", "." and "%" escapes. Anything else could change the request's path, query or host.
inline bool InertUrlPiece(std::string_view piece) {
  for (size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.';
    if (plain) continue;
    auto hex = [](char h) { return (h >= '0' && h <= '9') || (h >= 'A' && h <= 'F'); };
    if (c != '%' || i + 2 >= piece.size() || !hex(piece[i + 1]) || !hex(piece[i + 2])) return false;
    i += 2;
  }
  return true;
}

}  // namespace ravo::fuzz
