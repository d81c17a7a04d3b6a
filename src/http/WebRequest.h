#pragma once
// The one request shape every caller sends over the libcurl core, and what comes back. Any thread
// may call Fetch; it waits for the network on that thread, so never on the window's.
#include <atomic>
#include <string>

#include "http/HttpTransport.h"
#include "http/SessionRequest.h"

namespace ravo {

// The publisher and the pictures: 15 seconds to connect, 30 without a byte, 60 in all; their
// replies are small.
inline constexpr RequestLimits kPlainLimits{15000, 30000, 60000};
// Pages: 30 seconds for each wait, two minutes in all.
inline constexpr RequestLimits kPageLimits{30000, 30000, 120000};

struct WebRequest {
  std::string url{};
  RequestMethod method = kGet;
  std::string body{};
  // Extra request header lines joined by CR LF; the browser-like defaults fill in what they lack.
  std::string headers{};
  HeaderSet defaults = HeaderSet::Store;
  // The session's cookies, or none. With a jar the request goes over https whatever scheme the URL
  // names; the jar's text goes only to the https hops in its scope, and only their cookies join it.
  CookieJar* cookies = nullptr;
  bool followRedirects = true;
  // A request that changes something at the store: never re-sent (TransportRequest::sendOnce).
  bool sendOnce = false;
  RequestLimits limits = kStoreLimits;
  // When given and set, the request ends early as TransportFailure::Cancelled.
  const std::atomic<bool>* cancel = nullptr;
  // Whoever logs failed requests leaves this one out (a poll that is expected to be ended).
  bool quiet = false;
};

// An HTTP error status is no failure: its body comes back like any other.
struct WebReply {
  TransportFailure failure = TransportFailure::None;
  long status = 0;
  // The final response's header block, status line first, lines joined by CR LF.
  std::string headers{};
  // Empty unless the request succeeded: a body that broke off is not the reply.
  std::string body{};
  // The name=value pairs the request's own hops set, joined by "; ": with a jar, the hops its rules
  // accept; without one, those on the URL's own host.
  std::string cookies{};
  bool ok() const { return failure == TransportFailure::None; }
};

WebReply Fetch(const WebRequest& request);

}  // namespace ravo
