// Imported shop lists. The first byte picks the source: 0 clipboard text (always valid UTF-8 by the
// time it arrives), 1 a text file's bytes (UTF-8 or GBK), 2 the packaged JSON list; its next bit
// picks the mall host, a plain name or a bracketed IPv6 address with a port, whose characters must
// stay literal in the pattern. Every shop id found, listed or packaged, is digits only, and writing
// the found ids back as URLs finds the same ids again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "gifts/ShopImport.h"
#include "text/Gbk.h"
#include "text/TextHelpers.h"

using ravo::fuzz::Occurrences;
using ravo::fuzz::Require;

namespace {

void CheckIds(int kind, std::string_view host, const std::string& text) {
  (void)ravo::ShopQuickTest(kind, host, text);
  const std::vector<std::string> ids = ravo::ShopIdsInText(kind, host, text).ids;
  // Matches end in ".html" and never overlap.
  Require(ids.size() <= Occurrences(ravo::AsciiLower(text), ".html"), "one id at most per page name");
  std::string written;
  for (const std::string& id : ids) {
    Require(!id.empty() && id.find_first_not_of("0123456789") == std::string::npos, "a shop id is digits only");
    written += " https://" + std::string(host) + std::string(ravo::ShopPagePrefix(kind)) + id + ".html";
  }
  Require(ravo::ShopIdsInText(kind, host, written).ids == ids, "written ids read back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ravo::fuzz::Routed in = ravo::fuzz::Route(data, size, 3);
  const std::string_view host = size > 0 && (data[0] & 0x80) ? "[::1]:8443" : "mall.jd.com";
  switch (in.route) {
    case 0: {
      const std::string text = ravo::SanitizeUtf8(in.rest);
      CheckIds(ravo::kGiftShops, host, text);
      CheckIds(ravo::kSignInShops, host, text);
      break;
    }
    case 1: {
      const std::string text = ravo::ImportedFileText(in.rest);
      Require(ravo::IsValidUtf8(text), "a file's text is valid UTF-8");
      if (ravo::IsValidUtf8(in.rest)) Require(text == in.rest, "a UTF-8 file is taken as it is");
      CheckIds(ravo::kGiftShops, host, text);
      CheckIds(ravo::kSignInShops, host, text);
      break;
    }
    default: {
      const std::vector<ravo::PackagedShop> shops = ravo::ParsePackagedShops(in.rest).shops;
      Require(shops.size() <= in.rest.size(), "no more shops than the list has bytes");
      for (const ravo::PackagedShop& shop : shops) {
        Require(ravo::IsValidUtf8(shop.shopId) && ravo::IsValidUtf8(shop.prize) && ravo::IsValidUtf8(shop.dateline),
                "a shop's texts are valid UTF-8");
        Require(ravo::ShopIdNumber(shop.shopId).has_value(), "a packaged shop id is a number");
      }
      break;
    }
  }
  return 0;
}
