#pragma once
// A self-contained request that keeps no login state: the publisher service and product thumbnails.
#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "http/HttpTransport.h"

namespace ravo {

// 15 seconds to connect, 30 seconds without a byte from the peer in any later phase, 60 seconds in
// all: publisher replies and product pictures are small.
inline constexpr RequestLimits kInetLimits{15000, 30000, 60000};

struct InetRequestArgs {
  std::string url;
  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; others are GET.
  int method = 0;
  std::string bodyText;
  // In/out. Given (even empty), it is sent as the Cookie header and receives the merged cookies.
  // Like any credential, it goes only to the URL's host, not to a redirect elsewhere.
  std::string* cookies = nullptr;
  // Out: the name=value pairs of the Set-Cookie lines the URL's host sent, joined by "; ".
  std::string* receivedCookies = nullptr;
  // In/out: extra request header lines joined by CR LF; receives the header text as sent.
  std::string* headers = nullptr;
  // Out: the reply's raw header block, status line first, lines joined by CR LF.
  std::string* responseHeaders = nullptr;
  bool noRedirect = false;
  // The request body when not empty; otherwise bodyText is sent.
  std::string bodyBytes;
  // "host:port" of an HTTP proxy; empty: direct.
  std::string proxy;
  bool mergeCookies = true;
  bool defaultHeaders = true;
  // When given and set, the request ends at once (the program is closing).
  const std::atomic<bool>* cancel = nullptr;
  RequestLimits limits = kInetLimits;
  // Out: why the request failed; None when a reply came.
  TransportFailure* failure = nullptr;
};

// Returns the reply body; empty when the request could not be made.
std::string InetRequest(const InetRequestArgs& args);

// The URL's host in lower case, with or without its port.
std::string UrlHost(std::string_view url, bool withPort = false);
// The port named in the URL, else 443 for https and 80 for anything else.
int UrlPort(std::string_view url);
// Everything from the first "/" after the host, query included; "/" when there is none.
std::string UrlPath(std::string_view url);

}  // namespace ravo
