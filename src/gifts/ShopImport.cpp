#include "gifts/ShopImport.h"

#include "data/JsonDoc.h"
#include "data/RegexObject.h"
#include "data/TextNumber.h"
#include "text/Gbk.h"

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

std::optional<std::int64_t> ShopIdNumber(std::string_view id) { return DigitsNumber(id); }

ImportedShopIds ShopIdsInText(int kind, std::string_view mallHost, const std::string& text) {
  RegexObject regex;
  regex.Create(ShopUrlPattern(kind, mallHost), text);
  const int count = regex.MatchCount();
  ImportedShopIds found;
  found.ids.reserve(count);
  // The pattern takes digits only, but not how many.
  for (int m = 1; m <= count; ++m) {
    std::string id = regex.SubMatchText(m, 1);
    if (ShopIdNumber(id)) found.ids.push_back(std::move(id));
    else ++found.skipped;
  }
  return found;
}

PackagedShops ParsePackagedShops(std::string_view json) {
  JsonDoc doc;
  doc.Parse(json);
  const int count = doc.Count();
  PackagedShops list;
  list.shops.reserve(count);
  for (int i = 0; i < count; ++i) {
    const std::string at = std::string("[").append(std::to_string(i)).append("]");
    std::string shopId = doc.GetText(at + ".shopid");
    if (!ShopIdNumber(shopId)) {
      ++list.skipped;
      continue;
    }
    list.shops.push_back({std::move(shopId), doc.GetText(at + ".prize"), doc.GetText(at + ".dateline")});
  }
  return list;
}

std::string ImportedFileText(std::string_view bytes) {
  // UTF-8 is tested first; plain ASCII passes and is copied unchanged.
  return IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
}

}  // namespace ravo
