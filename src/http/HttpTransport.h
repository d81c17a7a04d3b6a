#pragma once
// The one libcurl core under the three request routines. Each routine decides which header lines go
// out and in which order; this core sends exactly those lines, keeps one connection per thread alive
// between calls, and reports what came back in a form each routine can turn into its own results.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace ravo {

// A reply body larger than this counts as a failed request.
inline constexpr size_t kMaxReplyBytes = 32u * 1024 * 1024;
// More redirects than this count as a failed request.
inline constexpr long kMaxRedirects = 10;

struct TransportRequest {
  std::string url;
  std::string verb = "GET";
  bool sendBody = false;
  std::string body;
  // "Name: value" lines, sent in this order after the Host line. A line with an empty value is sent
  // as "Name:" (the peer still sees the header).
  std::vector<std::string> headerLines;
  bool followRedirects = true;
  long connectTimeoutMs = 15000;
  // The call fails when the peer sends nothing for this long, in any phase after connecting.
  long stallTimeoutMs = 15000;
  std::string proxy;  // "host:port"; empty: direct
  std::string user, password;            // Basic credentials for the server, when both are given
  std::string proxyUser, proxyPassword;  // Basic credentials for the proxy, when both are given
  // When given and set, the call ends early (checked every 50 ms, also in a stall).
  const std::atomic<bool>* cancel = nullptr;
};

enum class TransportFailure {
  None,
  BadUrl,           // the URL could not be used at all
  NotSent,          // name resolution, connection, TLS or sending failed
  NoResponse,       // the request went out but no response header arrived
  ReadFailed,       // the body broke off or stalled after the header
  TooLarge,         // the body exceeded kMaxReplyBytes
  TooManyRedirects, // more than kMaxRedirects redirects
  Cancelled,        // the caller's cancel flag, or AbortAllTransfers, ended it
};

// A short name of the failure for a log line.
const char* TransportFailureName(TransportFailure failure);

struct TransportResponse {
  TransportFailure failure = TransportFailure::None;
  long status = 0;
  // The final response's header block, status line first, lines joined by CR LF, without the blank
  // line that ends it.
  std::string rawHeaders;
  // Every Set-Cookie line of every response on the way, redirect hops included, in arrival order,
  // without the line break.
  std::vector<std::string> setCookieLines;
  std::string body;

  bool ok() const { return failure == TransportFailure::None; }
};

TransportResponse PerformRequest(const TransportRequest& request);

// The verb of a method number: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE,
// 7 CONNECT; any other number is GET.
std::string MethodVerb(int method);

// Transport settings, process-wide.
// Certificates (PEM) to trust instead of the system's store; empty: the system's store. Certificate
// checks themselves are never switched off.
void SetTrustedCertificates(std::string pem);
// When off, every call opens a new connection and closes it afterwards.
void SetConnectionReuse(bool reuse);
// Ends every call in progress and every later one at once (Cancelled): the program is closing.
void AbortAllTransfers();

}  // namespace ravo
