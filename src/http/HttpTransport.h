#pragma once
// The one libcurl core under every request (WebRequest). The caller decides which header lines go
// out and in which order; this core sends exactly those lines, keeps one connection per thread alive
// between calls (and, once the thread ends, for the next thread to go on over), and reports what
// came back in a form the request's reply is made of.
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

// A reply body larger than this counts as a failed request.
inline constexpr size_t kMaxReplyBytes = 32u * 1024 * 1024;
// More redirects than this count as a failed request.
inline constexpr long kMaxRedirects = 10;
// A response header block larger than this counts as a failed request (TooLarge). It also bounds
// how many Set-Cookie lines one response can bring.
inline constexpr size_t kMaxHeaderBytes = 256u * 1024;

// How long one call may take. The stall time bounds a silent peer; the deadline bounds the whole
// call, redirects included, so a peer that trickles a byte now and then cannot keep it alive.
struct RequestLimits {
  long connectMs;
  long stallMs;
  long deadlineMs;
};

// Where a URL points: the scheme ("http" or "https"), the host in lower case (an IPv6 address in
// brackets) and the port (the scheme's own when the URL names none).
struct UrlOrigin {
  std::string scheme;
  std::string host;
  long port = 0;
  bool operator==(const UrlOrigin&) const = default;
};

// Nothing unless the URL is an http or https URL with a host. A URL without a scheme is taken as
// http, as the transport itself takes it.
std::optional<UrlOrigin> OriginOf(std::string_view url);

// A URL as the transport reads it: where it points, and the path and query it asks for there, as
// they go on the wire (percent-encoded where needed). Nothing where OriginOf gives nothing.
struct UrlParts {
  UrlOrigin origin;
  std::string path;
  std::optional<std::string> query;
};
std::optional<UrlParts> ParseUrl(std::string_view url);

struct TransportRequest {
  std::string url;
  std::string verb = "GET";
  bool sendBody = false;
  std::string body;
  // "Name: value" lines, sent in this order after the Host line. A line with an empty value is sent
  // as "Name:" (the peer still sees the header).
  std::vector<std::string> headerLines;
  // Redirects are followed here, hop by hop, not by libcurl: each hop's origin decides what goes
  // there and which of its cookies count. A redirect from https to http is never followed.
  bool followRedirects = true;
  long connectTimeoutMs = 15000;
  // The call fails when the peer sends nothing for this long, in any phase after connecting.
  long stallTimeoutMs = 15000;
  // The whole call, every hop included, ends as TimedOut after this long.
  long deadlineMs = 60000;
  // A request that changes something on the server (an application, a follow, a draw, a report).
  // libcurl sends a request again on a new connection when a kept-alive one turns out closed
  // before any reply byte, and it has no switch against that; such a request therefore always
  // goes over a connection of its own, so it is sent at most once, and one that got no reply fails.
  bool sendOnce = false;
  // Which redirect hops also get the lines that carry credentials (Cookie, Authorization). The
  // first URL always gets them; unset, a later hop gets them only
  // when its host is the first URL's host.
  std::function<bool(const UrlOrigin&)> credentialsMayGoTo;
  // When given and set, the call ends early (checked every 50 ms, also in a stall).
  const std::atomic<bool>* cancel = nullptr;
};

enum class TransportFailure {
  None,
  BadUrl,           // the URL could not be used at all
  TimedOut,         // the call's deadline passed
  InsecureRedirect, // a redirect from https to plain http
  NotSent,          // name resolution, connection, TLS or sending failed
  NoResponse,       // the request went out but no response header arrived
  ReadFailed,       // the body broke off or stalled after the header
  TooLarge,         // the body exceeded kMaxReplyBytes, or a header block kMaxHeaderBytes
  TooManyRedirects, // more than kMaxRedirects redirects
  Cancelled,        // the caller's cancel flag, or AbortAllTransfers, ended it
};

// A short name of the failure for a log line.
const char* TransportFailureName(TransportFailure failure);

// A Set-Cookie line and the hop whose response carried it.
struct SetCookieLine {
  UrlOrigin from;
  std::string line;  // "Set-Cookie: ...", without the line break
};

struct TransportResponse {
  TransportFailure failure = TransportFailure::None;
  // The last response's status; 0 when not even its status line arrived.
  long status = 0;
  // The final response's header block, status line first, lines joined by CR LF, without the blank
  // line that ends it.
  std::string rawHeaders;
  // Every Set-Cookie line of every response on the way, redirect hops included, in arrival order.
  std::vector<SetCookieLine> setCookieLines;
  std::string body;

  bool ok() const { return failure == TransportFailure::None; }
};

TransportResponse PerformRequest(const TransportRequest& request);

// The Set-Cookie lines of the hops `from` accepts, in arrival order.
std::vector<std::string> CookieLinesFrom(const std::vector<SetCookieLine>& lines,
                                         const std::function<bool(const UrlOrigin&)>& from);

// Transport settings, process-wide.
// Certificates (PEM) to trust instead of the system's store; empty: the system's store. Certificate
// checks themselves are never switched off.
void SetTrustedCertificates(std::string pem);
// When off, every call opens a new connection and closes it afterwards.
void SetConnectionReuse(bool reuse);
// Ends every call in progress and every later one at once (Cancelled): the program is closing.
void AbortAllTransfers();

}  // namespace ravo
