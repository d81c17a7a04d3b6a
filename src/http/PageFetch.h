#pragma once
// Fetches one page and returns it as text, decoded with the charset its meta tag declares. Every
// failure is reported as a numbered text in `statusOrError`.
#include <atomic>
#include <string>
#include <string_view>

namespace ravo {

struct PageFetchArgs {
  std::string url;
  int method = 0;  // 0 GET .. 7 CONNECT as for InetRequest; others are GET
  std::string bodyText;
  // In/out: sent, and receives the merged cookies. Like any credential it goes only to the URL's
  // host, and only that host's cookies are taken.
  std::string* cookies = nullptr;
  std::string* receivedCookies = nullptr;  // out
  std::string headers;                     // extra request header lines joined by CR LF
  std::string* responseHeaders = nullptr;  // out: raw block, status line first
  bool noRedirect = false;
  std::string user, password;
  std::string proxy;
  std::string proxyUser, proxyPassword;
  int timeoutSeconds = 0;                  // 1 or more: every time-out; otherwise 30 seconds
  // 1 or more: the whole call, redirects included; otherwise four times the time-out (connecting,
  // sending, waiting for the reply and reading it may each take that long once).
  long deadlineMs = 0;
  std::string* location = nullptr;         // out: the reply's Location header
  std::string* statusOrError = nullptr;    // out: "200 OK", or one of the numbered error texts
  std::string* bodyBytes = nullptr;        // out: the raw body
  bool mergeCookies = true;
  bool defaultHeaders = true;
  // When given and set, the request ends at once (the program is closing).
  const std::atomic<bool>* cancel = nullptr;
};

// The body as text; empty when the request failed before a reply was read.
std::string PageFetch(const PageFetchArgs& args);

// A body as PageFetch returns it: the bytes up to the first NUL, decoded with the charset a meta tag
// in its first 1024 bytes declares, else (or when iconv does not know that charset) as GBK.
std::string PageBodyText(std::string_view body);

// The numbered error text of a failed step, 700 to 713 (there is no 706).
const char* PageFetchError(int number);

}  // namespace ravo
