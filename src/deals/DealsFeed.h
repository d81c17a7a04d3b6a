#pragma once
// The publisher's deals feed: where it lives, how its JSON array becomes list rows, and the one
// long-lived thread that fetches it.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"

namespace ravo {

inline constexpr std::string_view kDealsFeedPath = "/extend/cron/xianbao/soft_xianbao.php";

// Where a deal was found: the 赚客吧 forum (source "1") or, for any other source, 微博.
enum class DealSource { Forum, Weibo };

// The list's name of a source.
const char* DealSourceName(DealSource source);

// One deal as the list shows it, without the running number.
struct DealRow {
  std::string title;
  std::string published;
  DealSource source = DealSource::Weibo;

  bool operator==(const DealRow&) const = default;
};

std::string DealsFeedUrl(const HostRoles& hosts);

// The list is never cleared, so what one refresh may add is bounded: the feed's first
// kMaxDealsPerRefresh deals (a real feed has a few dozen), each title cut to kMaxDealTitleBytes at a
// character boundary.
inline constexpr size_t kMaxDealsPerRefresh = 500;
inline constexpr size_t kMaxDealTitleBytes = 1024;

// One row per element of the reply's root, up to kMaxDealsPerRefresh; none when the reply is no JSON
// at all. A member that is missing reads as empty, so its row still appears (a dateline of 0, a
// source of 微博).
std::vector<DealRow> ParseDeals(std::string_view reply);

// The dateline (Unix seconds, a number or its text) as the list shows it, in the machine's zone.
std::string DealDateText(std::string_view dateline);

// Fetches the feed once; an unreachable or unreadable feed gives no rows. `cancel`, when set, ends
// the request at once.
std::vector<DealRow> FetchDeals(const HostRoles& hosts, const std::atomic<bool>* cancel = nullptr);

// The feed is fetched every ten minutes for as long as the window is open. One thread that stays
// keeps its kept-alive connection, and the TLS session that goes with it, from one fetch to the
// next: Serve() is that thread's routine, and fetches once per request until Stop().
//
// Thread contract: Request and Stop from any thread; Serve on the one thread that does the fetches.
class DealsFeedLoop {
 public:
  using Answer = std::function<void(std::vector<DealRow>)>;

  // `cancel` ends a fetch under way (the program is closing); it must outlive Serve.
  explicit DealsFeedLoop(const std::atomic<bool>* cancel = nullptr) : cancel_(cancel) {}
  DealsFeedLoop(const DealsFeedLoop&) = delete;
  DealsFeedLoop& operator=(const DealsFeedLoop&) = delete;

  // Asks for one fetch from these hosts; its rows go to `answer` on the serving thread. False, and
  // nothing is fetched, while another fetch is asked for or under way, and once the loop is stopped.
  bool Request(HostRoles hosts, Answer answer);
  // Waits for requests and serves each; returns once stopped, after the fetch under way (which the
  // cancel flag cuts short) has been answered.
  void Serve();
  // Serve returns after the fetch under way; requests from now on are refused.
  void Stop();

 private:
  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool busy_ = false;      // a request is waiting or being served
  bool pending_ = false;   // a request is waiting
  bool stopped_ = false;
  HostRoles hosts_;
  Answer answer_;
};

}  // namespace ravo
