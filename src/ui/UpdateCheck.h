#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "http/HostRoles.h"
#include "publisher/PublisherService.h"
#include "ui/Services.h"

namespace ravo {

inline constexpr char kUpdateTitle[] = "更新提示";
inline constexpr char kUpdateText[] =
    "软件有新版本，请前往青禾坊下载，点击->是<-将跳转到下载页面\r\n点击->否<-将继续使用当前版本";
inline constexpr char kDownloadPath[] = "/download.html";

// How long start-up waits for the publisher's answer to the version question, counted from the
// question. The window is built meanwhile, so a publisher that answers in time costs start-up
// nothing; one that is slow or silent would otherwise hold the window back for the whole of the
// request's own time-outs (some 45 seconds). An answer that has not come by then counts as no update,
// as an unreachable publisher's does: the update box is a courtesy, the window is what the person
// started the program for.
inline constexpr int kVersionAnswerLimitMs = 3000;

// The version question (VersionQuery) on a thread of its own, asked as soon as this is made.
class VersionCheck {
 public:
  explicit VersionCheck(const HostRoles& hosts);
  // Cancels the question if it is still open and waits for its thread, which ends at once.
  ~VersionCheck();
  VersionCheck(const VersionCheck&) = delete;
  VersionCheck& operator=(const VersionCheck&) = delete;

  // VersionQuery's answer, waiting for it until `limit` after the question was asked; NoVersion when
  // it has not come by then, and the question is cancelled.
  VersionAnswer AnswerWithin(std::chrono::milliseconds limit);

 private:
  const std::chrono::steady_clock::time_point asked_;
  std::atomic<bool> cancel_{false};
  std::mutex mutex_;
  std::condition_variable answered_;
  std::optional<VersionAnswer> answer_;
  std::thread thread_;
};

// What start-up does with the publisher's answer to VersionQuery, before the window is shown. True
// when the window is to be loaded: the version is current (or unknown), or the user chose to go on
// with this one. False when the user chose the download page, which is then opened in the browser.
bool OfferUpdate(Services& services, const VersionAnswer& versionAnswer);

}  // namespace ravo
