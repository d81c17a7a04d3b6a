#pragma once
// The store session lives in one cookie text that every store request sends and updates.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

// Pairs of name "=" value joined by "; ". Read and replaced only under CookieLock.
extern std::string SessionCookies;
extern std::mutex CookieLock;

enum RequestMethod : int { kGet = 0, kPost = 1 };

// One synchronous request with browser-like default headers. When `cookies` is given, it is sent
// as the Cookie header and every cookie the reply sets (redirect hops included) is merged into it,
// under CookieLock, never across the network wait. Returns the reply body; empty on any failure.
// An HTTP error status is not a failure: its body is returned like any other.
//
// A request that carries a cookie text always goes over https: the session must not travel in the
// clear, whatever scheme the URL names.
std::string SessionRequest(std::string_view url, int method = kGet, std::string_view body = {},
                           std::string* cookies = nullptr, std::string_view extraHeaders = {});

// The header lines SessionRequest sends for this call, in order (without Cookie and Host).
std::vector<std::string> SessionRequestHeaders(std::string_view url, int method,
                                               std::string_view extraHeaders);

// The "name=value" pairs of Set-Cookie lines, without attributes, joined by "; ".
std::string ReceivedCookies(const std::vector<std::string>& setCookieLines);

}  // namespace ravo
