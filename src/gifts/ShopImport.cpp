/*
 * Pulls shop ids out of free text with a regular expression, and reads packaged shop records from
 * JSON. The page paths are spelled twice, in the prefix for the quick test and in the pattern, so
 * they must change together. No state is kept between calls.
 */
#include "gifts/ShopImport.h"

#include "data/JsonDoc.h"
#include "data/RegexObject.h"
#include "http/Gbk.h"

namespace ravo {
namespace {

// The host as a literal in a pattern. Every character but letters and digits is escaped, so that a
// bracketed IPv6 host or a port cannot act as pattern syntax.
std::string EscapedHost(std::string_view host) {
  std::string escaped;
  for (char c : host) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // For example, "a.b:80" becomes "a\.b\:80", so the dot matches only a dot.
    if (!plain) escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

std::string_view ShopPagePrefix(int kind) { return kind == kGiftShops ? "/index-" : "/shopSign-"; }

std::string ShopUrlPattern(int kind, std::string_view mallHost) {
  const char* page = kind == kGiftShops ? "\\/index-([0-9]+)\\.html" : "\\/shopSign-([0-9]+)\\.html";
  return "[^>]http[s]?:\\/\\/" + EscapedHost(mallHost) + page;
}

bool ShopQuickTest(int kind, std::string_view mallHost, std::string_view text) {
  // Scheme and id digits are not looked at, so a pass here does not promise that ShopIdsInText
  // finds anything.
  const std::string needle = std::string(mallHost) + std::string(ShopPagePrefix(kind));
  return text.find(needle) != std::string_view::npos;
}

std::vector<std::string> ShopIdsInText(int kind, std::string_view mallHost, const std::string& text) {
  RegexObject regex;
  regex.Create(ShopUrlPattern(kind, mallHost), text);
  const int count = regex.MatchCount();
  std::vector<std::string> ids;
  ids.reserve(count);
  // Matches count from 1; group 1 holds the digits alone.
  for (int m = 1; m <= count; ++m) ids.push_back(regex.SubMatchText(m, 1));
  return ids;
}

std::vector<PackagedShop> ParsePackagedShops(std::string_view json) {
  JsonDoc doc;
  doc.Parse(json);
  const int count = doc.Count();
  std::vector<PackagedShop> shops;
  shops.reserve(count);
  for (int i = 0; i < count; ++i) {
    // The first record's id is read at "[0].shopid".
    const std::string at = "[" + std::to_string(i) + "]";
    shops.push_back({doc.GetText(at + ".shopid"), doc.GetText(at + ".prize"), doc.GetText(at + ".dateline")});
  }
  return shops;
}

std::string ImportedFileText(std::string_view bytes) {
  // UTF-8 is tested first; plain ASCII passes and is copied unchanged.
  return IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace ravo
