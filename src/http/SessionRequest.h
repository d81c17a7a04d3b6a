#pragma once
// Store requests with browser-like headers and a cookie text that every request sends and updates.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "http/HttpTransport.h"

namespace ravo {

// Pairs of name "=" value joined by "; ": the cookies of one store session. Any thread may read or
// merge; the text is never held locked across a network wait.
class CookieJar {
 public:
  CookieJar() = default;
  explicit CookieJar(std::string text) : text_(std::move(text)) {}
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;

  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  // Adds the received pairs, replacing earlier values of the same names.
  void Merge(std::string received);
  // The value of the first cookie of that name, cut to `length` bytes; "" when there is none.
  std::string Value(std::string_view name, size_t length = std::string::npos) const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

enum RequestMethod : int { kGet = 0, kPost = 1 };

// What a store request got back: the failure kind keeps its reason for whoever asked.
struct SessionReply {
  TransportFailure failure = TransportFailure::None;
  long status = 0;
  std::string body;
  bool ok() const { return failure == TransportFailure::None; }
};

// One synchronous request with browser-like default headers. When `cookies` is given, it is sent
// as the Cookie header and every cookie the reply sets (redirect hops included) is merged into it.
// An HTTP error status is not a failure: its body is returned like any other. A set `cancel` flag
// ends the request early as TransportFailure::Cancelled.
//
// A request that carries a cookie text always goes over https: the session must not travel in the
// clear, whatever scheme the URL names.
SessionReply SessionFetch(std::string_view url, int method = kGet, std::string_view body = {},
                          CookieJar* cookies = nullptr, std::string_view extraHeaders = {},
                          const std::atomic<bool>* cancel = nullptr);
// SessionFetch's body; empty on any failure.
std::string SessionRequest(std::string_view url, int method = kGet, std::string_view body = {},
                           CookieJar* cookies = nullptr, std::string_view extraHeaders = {});

// The header lines SessionRequest sends for this call, in order (without Cookie and Host).
std::vector<std::string> SessionRequestHeaders(std::string_view url, int method,
                                               std::string_view extraHeaders);

// The "name=value" pairs of Set-Cookie lines, without attributes, joined by "; ".
std::string ReceivedCookies(const std::vector<std::string>& setCookieLines);

}  // namespace ravo
