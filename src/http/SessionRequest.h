#pragma once
// The cookie text of a store session and the browser-like header lines every store request sends.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/HostRoles.h"
#include "http/HttpTransport.h"

namespace ravo {

// The cookie text never grows past this: servers refuse a Cookie header of more than some 8 KiB
// anyway, and a reply with thousands of Set-Cookie lines must not swell every later request.
inline constexpr size_t kMaxCookieTextBytes = 16 * 1024;

// Pairs of name "=" value joined by "; ": the cookies of one store session, and the hosts they
// belong to. Any thread may read or merge; the text is never held locked across a network wait.
class CookieJar {
 public:
  // A jar without a scope belongs to the host of each request it goes with.
  CookieJar() = default;
  explicit CookieJar(std::string text) : text_(std::move(text)) {}
  explicit CookieJar(HostScope scope, std::string text = {}) : scope_(std::move(scope)), text_(std::move(text)) {}
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Adds the received pairs, replacing earlier values of the same names. A merge that would make
  // the text longer than kMaxCookieTextBytes is refused as a whole (false): the session keeps the
  // cookies it had rather than losing some of them to a flood of new ones.
  bool Merge(std::string received);
  // Where the cookies may go and from where they are taken; empty: see the default constructor.
  const HostScope& Scope() const { return scope_; }
  // The value of the first cookie of that name, cut to `length` bytes; "" when there is none.
  std::string Value(std::string_view name, size_t length = std::string::npos) const;

 private:
  const HostScope scope_{};
  mutable std::mutex mutex_;
  std::string text_;
};

enum RequestMethod : int { kGet = 0, kPost = 1 };

// Store requests: 15 seconds to connect, 15 seconds without a byte, 60 seconds in all. Store replies
// are a few kilobytes; a minute is room for a slow line, not for a peer that trickles.
inline constexpr RequestLimits kStoreLimits{15000, 15000, 60000};

// Which browser-like defaults a request fills in: the store's API, the publisher and the pictures
// (plain), or a page read as text.
enum class HeaderSet { Store, Plain, Page };

// The header lines a request sends, in order (without Cookie and Host): the caller's lines, then
// the defaults of `set` whose names they lack.
std::vector<std::string> RequestHeaderLines(std::string_view url, int method, std::string_view extraHeaders,
                                            HeaderSet set = HeaderSet::Store);

// The "name=value" pairs of Set-Cookie lines, without attributes, joined by "; ".
std::string ReceivedCookies(const std::vector<std::string>& setCookieLines);

}  // namespace ravo
