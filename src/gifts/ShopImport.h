#pragma once
// Shop lists: shop-page and sign-in-page URLs picked out of any text (a file or the clipboard), and
// the shop list packaged with the program.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

// Which list an import fills.
enum ShopListKind : int {
  kGiftShops = 1,    // shop front pages, into the gift list
  kSignInShops = 2,  // shop sign-in pages, into the sign-in list
};

// The path of a kind's page of a shop on the shop host: "/index-" or "/shopSign-".
std::string_view ShopPagePrefix(int kind);

// The regular expression that finds a kind's URLs on the shop host; group 1 is the shop id. A URL
// counts only when a character other than ">" stands right before it, so a link's visible text is
// not taken a second time after its href.
std::string ShopUrlPattern(int kind, std::string_view mallHost);
// The quick test before an import: the host followed by the kind's page prefix, case respected.
bool ShopQuickTest(int kind, std::string_view mallHost, std::string_view text);

// A shop id is a run of ASCII digits that fits the records' 64-bit integers. Anything else would
// be read as some other shop's number ("abc" as 0, "1001x" as 1001, a too-long run as the largest
// number) and then mark that shop as collected; such an id is skipped at the import, before it can
// reach a run, and the person is told how many were.
std::optional<std::int64_t> ShopIdNumber(std::string_view id);

struct ImportedShopIds {
  std::vector<std::string> ids;
  std::size_t skipped = 0;  // ids found that are not shop ids
};
// The shop ids of every URL of the kind in the text, in order, repeats kept.
ImportedShopIds ShopIdsInText(int kind, std::string_view mallHost, const std::string& text);

// One record of a packaged shop list: a JSON array of objects with string members "shopid",
// "prize" and "dateline" (Unix seconds) among others.
struct PackagedShop {
  std::string shopId;
  std::string prize;
  std::string dateline;
};
struct PackagedShops {
  std::vector<PackagedShop> shops;
  std::size_t skipped = 0;  // records whose "shopid" is not a shop id
};
PackagedShops ParsePackagedShops(std::string_view json);

// The text of an imported file: UTF-8 when the bytes are valid UTF-8, else read as GBK.
std::string ImportedFileText(std::string_view bytes);

}  // namespace ravo
