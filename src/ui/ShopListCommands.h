#pragma once
// Filling the gift list and the sign-in list with shops from a file, the clipboard or the list
// packaged with the program, clearing a list and opening a row's page in the browser. Everything
// here runs on the window thread.
#include <QString>

#include <string>

#include "gifts/ShopImport.h"

class QWidget;

namespace ravo {

class ReportListView;
struct GiftProgress;
struct Services;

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

// The shop list compiled into the program.
std::string PackagedShopData();

// The import both the file and the clipboard route end in. Returns the number of rows added. A new
// gift list starts its next pass from the first row (`progress`, given for the gift list).
int ImportShopList(int kind, const std::string& text, ReportListView* list, const Services& services,
                   GiftProgress* progress = nullptr);

// The commands behind the tabs' buttons. `messageParent` owns the messages that need one.
void ImportShopFile(int kind, ReportListView* list, const Services& services, QWidget* messageParent,
                    GiftProgress* progress = nullptr);
void ImportShopClipboard(int kind, ReportListView* list, const Services& services, QWidget* messageParent,
                         GiftProgress* progress = nullptr);
void ImportPackagedShops(ReportListView* list, const Services& services, QWidget* messageParent);
void ClearShopList(int kind, ReportListView* list, GiftProgress* progress = nullptr);
// Opens the selected row's shop page (gift list) or sign-in page (sign-in list); nothing without a
// selected row.
void OpenSelectedShop(int kind, ReportListView* list, const Services& services);

}  // namespace ravo
