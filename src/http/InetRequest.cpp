#include "http/InetRequest.h"


#include "data/TextNumber.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
  return AsciiLower(text).find(AsciiLower(needle)) != std::string::npos;
}

bool IsSecure(std::string_view url) { return AsciiLower(url.substr(0, 8)) == "https://"; }

// Empty pieces are dropped, so a text that begins with CR LF or holds two in a row yields no empty
// header line.
std::vector<std::string> Lines(std::string_view block) {
  std::vector<std::string> lines;
  for (std::string_view piece : SplitText(block, "\r\n"))
    if (!piece.empty()) lines.emplace_back(piece);
  return lines;
}

}  // namespace

std::string UrlHost(std::string_view url, bool withPort) {
  std::string lower = AsciiLower(url);
  // The added slash gives TextBetween its end mark when the URL stops right after the host.
  if (lower.empty() || lower.back() != '/') lower.push_back('/');
  std::string marker = "https://";
  if (lower.compare(0, 8, "https://") != 0) {
    marker = "http://";
    if (lower.find("http://") == std::string::npos) lower.insert(0, "http://");
  }
  std::string host = TextBetween(lower, marker, "/");
  if (!withPort) host = host.substr(0, host.find(':'));
  return host;
}

// Shop:8443/a gives 8443; without a colon in the host part the scheme decides.
int UrlPort(std::string_view url) {
  std::string host = UrlHost(url, true);
  size_t colon = host.rfind(':');
  if (colon == std::string::npos) return AsciiLower(url.substr(0, 5)) == "https" ? 443 : 80;
  return static_cast<int>(TextToInt(std::string_view(host).substr(colon + 1)));
}

// The host is looked up in a lower-case copy, but the path is cut from the original, so its case
// survives: Shop:81/A?b=1 has its host at 0 and its slash at 7, which gives /A?b=1. Starting at
// the host skips the slashes of the scheme.
std::string UrlPath(std::string_view url) {
  std::string host = UrlHost(url, false);
  size_t at = host.empty() ? std::string::npos : AsciiLower(url).find(host);
  if (at == std::string::npos) return "/";
  size_t slash = url.find('/', at);
  if (slash == std::string_view::npos) return "/";
  return std::string(url.substr(slash));
}

std::string InetRequest(const InetRequestArgs& args) {
  int method = args.method >= 0 && args.method <= 7 ? args.method : 0;
  bool secure = IsSecure(args.url);
  std::string host = UrlHost(args.url);
  // Set ahead of the empty-host return, which leaves the other out pointers untouched; the
  // transport's own result replaces it later.
  if (args.failure) *args.failure = TransportFailure::BadUrl;
  if (host.empty()) return {};

  std::string headers = args.headers ? *args.headers : std::string();
  bool callerAgent = ContainsIgnoringCase(headers, "User-Agent:");
  if (args.defaultHeaders) {
    // Starting from a real line keeps the joins below from opening the text with a line break.
    if (headers.empty()) headers = "Accept: */*";
    if (headers.find("Accept:") == std::string::npos) headers += "\r\nAccept: */*";
    if (headers.find("Referer:") == std::string::npos) headers += "\r\nReferer: " + args.url;
    if (headers.find("Accept-Language:") == std::string::npos) headers += "\r\nAccept-Language: zh-cn";
    if (method == 1 && !ContainsIgnoringCase(headers, "Content-Type:"))
      headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  }
  headers = NormalizeHeaders(headers);
  if (args.cookies && !args.cookies->empty()) {
    // Text that already holds "Cookie:" is taken as a complete header line; a bare a=1 becomes
    // "Cookie: a=1".
    headers += args.cookies->find("Cookie:") != std::string::npos ? "\r\n" + *args.cookies
                                                                 : "\r\nCookie: " + *args.cookies;
  }
  if (args.headers) *args.headers = headers;

  TransportRequest request;
  request.url = std::string(secure ? "https://" : "http://") + host + ":" +
                std::to_string(UrlPort(args.url)) + UrlPath(args.url);
  request.verb = MethodVerb(method);
  request.sendBody = method != 0;
  request.body = args.bodyBytes.empty() ? args.bodyText : args.bodyBytes;
  request.followRedirects = !args.noRedirect;
  request.proxy = args.proxy;
  request.connectTimeoutMs = args.limits.connectMs;
  request.stallTimeoutMs = args.limits.stallMs;
  request.deadlineMs = args.limits.deadlineMs;
  request.cancel = args.cancel;
  request.headerLines = Lines(headers);
  // The agent line goes after the caller's own lines.
  if (!callerAgent) request.headerLines.push_back("User-Agent: " + std::string(kUserAgent));

  TransportResponse response = PerformRequest(request);
  if (args.failure) *args.failure = response.failure;
  // Other failures go on, so the headers and cookies that did arrive still reach the caller before
  // the empty return.
  if (response.failure == TransportFailure::BadUrl) return {};
  if (args.responseHeaders) *args.responseHeaders = response.rawHeaders;
  // The cookies of the hops the Cookie line went to: the URL's own host.
  const std::optional<UrlOrigin> origin = OriginOf(request.url);
  // Only hosts are compared, so a hop to another port or scheme of the same host still counts.
  std::string received = ReceivedCookies(CookieLinesFrom(
      response.setCookieLines, [&origin](const UrlOrigin& hop) { return origin && hop.host == origin->host; }));
  if (args.mergeCookies && args.cookies) received = MergeCookies(*args.cookies, received);
  if (args.receivedCookies) *args.receivedCookies = received;
  if (!response.ok()) return {};
  // A plain return would copy a member of a local; the move avoids that for a large body.
  return std::move(response.body);
}

}  // namespace ravo
