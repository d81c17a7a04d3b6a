#pragma once
// Filling the gift list and the sign-in list with shops: shop-page and sign-in-page URLs picked out
// of any text (a file or the clipboard), the shop list packaged with the program, clearing a list
// and opening a row's page in the browser. Everything here runs on the window thread.
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"

class QWidget;

namespace ravo {

class ReportListView;
struct Services;

// Which list an import fills.
enum ShopListKind : int {
  kGiftShops = 1,    // shop front pages, into the gift list
  kSignInShops = 2,  // shop sign-in pages, into the sign-in list
};

// The gift list's time column is narrowed once the list needs a scroll bar, and the sign-in list's
// result column likewise.
inline constexpr int kGiftTimeColumn = 4;
inline constexpr int kGiftTimeWidth = 158;
inline constexpr int kGiftTimeWidthScrolled = 138;
inline constexpr int kGiftRowsWithoutScrollBar = 23;
inline constexpr int kSignInResultColumn = 2;
inline constexpr int kSignInResultWidth = 388;
inline constexpr int kSignInResultWidthScrolled = 370;
inline constexpr int kSignInRowsWithoutScrollBar = 25;

// The regular expression that finds a kind's URLs on the shop host; group 1 is the shop id. A URL
// counts only when a character other than ">" stands right before it, so a link's visible text is
// not taken a second time after its href.
std::string ShopUrlPattern(int kind, std::string_view mallHost);
// The quick test before an import: the host followed by the kind's page prefix, case respected.
bool ShopQuickTest(int kind, std::string_view mallHost, std::string_view text);
// The shop ids of every URL of the kind in the text, in order, repeats kept.
std::vector<std::string> ShopIdsInText(int kind, std::string_view mallHost, const std::string& text);

// One record of a packaged shop list: a JSON array of objects with string members "shopid",
// "prize" and "dateline" (Unix seconds) among others.
struct PackagedShop {
  std::string shopId;
  std::string prize;
  std::string dateline;
};
std::vector<PackagedShop> ParsePackagedShops(std::string_view json);
// The shop list compiled into the program.
std::string PackagedShopData();

// The text of an imported file: UTF-8 when the bytes are valid UTF-8, else read as GBK.
std::string ImportedFileText(std::string_view bytes);

// The import both the file and the clipboard route end in. Returns the number of rows added.
int ImportShopList(int kind, const std::string& text, ReportListView* list, const Services& services);

// The commands behind the tabs' buttons. `messageParent` owns the messages that need one.
void ImportShopFile(int kind, ReportListView* list, const Services& services, QWidget* messageParent);
void ImportShopClipboard(int kind, ReportListView* list, const Services& services, QWidget* messageParent);
void ImportPackagedShops(ReportListView* list, const Services& services, QWidget* messageParent);
void ClearShopList(int kind, ReportListView* list);
// Opens the selected row's shop page (gift list) or sign-in page (sign-in list); nothing without a
// selected row.
void OpenSelectedShop(int kind, ReportListView* list, const Services& services);

}  // namespace ravo
