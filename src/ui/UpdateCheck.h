#pragma once
#include "ui/Services.h"

namespace ravo {

inline constexpr char kUpdateTitle[] = "更新提示";
inline constexpr char kUpdateText[] =
    "软件有新版本，请前往青禾坊下载，点击->是<-将跳转到下载页面\r\n点击->否<-将继续使用当前版本";
inline constexpr char kDownloadPath[] = "/download.html";

// What start-up does with the publisher's answer to VersionQuery, before the window is shown. True
// when the window is to be loaded: the version is current (or unknown), or the user chose to go on
// with this one. False when the user chose the download page, which is then opened in the browser.
bool OfferUpdate(Services& services, int versionAnswer);

}  // namespace ravo
