#include "http/PageFetch.h"

#include <curl/curl.h>

#include <string_view>
#include <vector>

#include "data/RegexObject.h"
#include "text/Gbk.h"
#include "http/HttpTransport.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

// A line to add when lookFor does not occur in the header text; postOnly limits it to method 1.
struct DefaultHeader {
  std::string_view lookFor;
  bool ignoreCase;
  std::string_view line;
  bool postOnly;
};

// Entries are tried, and missing ones added, in this order. Each line carries its own CR LF
// because PageFetch appends them directly one after another.
constexpr DefaultHeader kDefaultHeaders[] = {
    {"User-Agent: ", true, "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n", false},
    {"Accept: ", true, "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", true, "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", false, "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", true, "Cache-Control: no-cache\r\n", false},
};

bool Contains(std::string_view text, std::string_view needle, bool ignoreCase) {
  if (!ignoreCase) return text.find(needle) != std::string_view::npos;
  return AsciiLower(text).find(AsciiLower(needle)) != std::string::npos;
}

// The URL as a request can use it: http or https, a host, and a path ("/" when empty).
bool CrackUrl(const std::string& url, std::string& normalized) {
  CURLU* u = curl_url();
  if (!u) return false;
  // With no flags set, libcurl wants a scheme in the text, so a URL such as shop/a fails here and
  // ends as error 701.
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  // All three start as null, so the single cleanup path below can free them whichever step failed.
  char* scheme = nullptr;
  char* host = nullptr;
  char* full = nullptr;
  if (ok) ok = curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
               curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
  if (ok) ok = std::string_view(scheme) == "http" || std::string_view(scheme) == "https";
  if (ok) ok = curl_url_get(u, CURLUPART_URL, &full, 0) == CURLUE_OK;
  if (ok) normalized = full;
  curl_free(scheme);
  curl_free(host);
  curl_free(full);
  curl_url_cleanup(u);
  return ok;
}

// The lines as the request will carry them. A name given twice is sent once, with its last value,
// as adding headers with replacement does.
std::vector<std::string> HeaderLines(std::string_view block) {
  std::vector<std::string> lines;
  for (std::string_view piece : SplitText(block, "\r\n")) {
    if (piece.empty()) continue;
    std::string name = AsciiLower(HeaderName(piece));
    bool replaced = false;
    for (std::string& line : lines) {
      // Names match in any case, and the new line takes the old one's place: A: 1, B: 2, a: 3 goes
      // out as a: 3, B: 2.
      if (AsciiLower(HeaderName(line)) == name) {
        line = std::string(piece);
        replaced = true;
        break;
      }
    }
    if (!replaced) lines.emplace_back(piece);
  }
  return lines;
}

// Looks only at the first 1024 bytes. The optional non-word character takes an opening quote, so a
// quoted and an unquoted utf-8 both match. An empty result sends PageBodyText to its GBK reading.
std::string DeclaredCharset(std::string_view bodyText) {
  RegexObject regex;
  if (!regex.Create("<meta.+?charset=[^\\w]?([-\\w]+)", std::string(bodyText.substr(0, 1024))))
    return {};
  return regex.SubMatchText(1, 1);
}

}  // namespace

// The result is a string literal, so nobody frees it; a number without a text, such as 706, gives
// an empty string.
const char* PageFetchError(int number) {
  switch (number) {
    case 700: return "700 当前系统不支持WinHttp服务!";
    case 701: return "701 解析URL地址失败!";
    case 702: return "702 创建WinHttp会话失败!";
    case 703: return "703 创建WinHttp连接失败!";
    case 704: return "704 创建WinHttp请求失败!";
    case 705: return "705 设置超时时间失败!";
    case 707: return "707 设置代理凭证失败!";
    case 708: return "708 禁止自动设置Cookies失败!";
    case 709: return "709 重定向设置失败!";
    case 710: return "710 设置协议头失败!";
    case 711: return "711 发送请求失败!";
    case 712: return "712 服务器未响应!";
    case 713: return "713 读取数据失败!";
    default: return "";
  }
}

std::string PageFetch(const PageFetchArgs& args) {
  // Reports the error text and supplies the empty page. It touches no other out pointer, so a
  // branch that wants to hand on partial data must store it before calling this.
  auto fail = [&](int number) {
    if (args.statusOrError) *args.statusOrError = PageFetchError(number);
    return std::string();
  };

  TransportRequest request;
  if (!CrackUrl(args.url, request.url)) return fail(701);
  int method = args.method >= 0 && args.method <= 7 ? args.method : 0;
  request.verb = MethodVerb(method);
  // The text decides, not the verb: a GET with body text sends it, and a POST without any leaves
  // sendBody off.
  request.sendBody = !args.bodyText.empty();
  request.body = args.bodyText;
  request.followRedirects = !args.noRedirect;
  // Anything below one second means 30 seconds. A value of 10 gives 10000 ms each for connecting
  // and stalling and, unless the caller sets a deadline, 40000 ms for the whole call.
  long timeoutMs = args.timeoutSeconds >= 1 ? args.timeoutSeconds * 1000L : 30000L;
  request.connectTimeoutMs = timeoutMs;
  request.stallTimeoutMs = timeoutMs;
  request.deadlineMs = args.deadlineMs >= 1 ? args.deadlineMs : 4 * timeoutMs;
  request.cancel = args.cancel;
  request.proxy = args.proxy;
  request.user = args.user;
  request.password = args.password;
  request.proxyUser = args.proxyUser;
  request.proxyPassword = args.proxyPassword;

  std::string headers = args.headers;
  // The break keeps the first default line from running into the caller's last one.
  if (!headers.empty()) headers += "\r\n";
  if (args.defaultHeaders) {
    for (const DefaultHeader& d : kDefaultHeaders) {
      if (d.postOnly && method != 1) continue;
      if (!Contains(headers, d.lookFor, d.ignoreCase)) headers += d.line;
    }
  }
  headers = NormalizeHeaders(headers);
  std::string cookieText = args.cookies ? *args.cookies : std::string();
  // A Cookie line in the caller's own headers wins, and the cookies argument is then not sent.
  if (!Contains(headers, "Cookie: ", true) && !cookieText.empty()) headers += "\r\nCookie: " + cookieText;
  request.headerLines = HeaderLines(headers);

  TransportResponse response = PerformRequest(request);
  // There is no default branch: a failure value not listed here would pass on to the success path
  // below, so a new one needs its own case.
  switch (response.failure) {
    case TransportFailure::None:
      break;
    case TransportFailure::BadUrl:
      return fail(701);
    case TransportFailure::NotSent:
      return fail(711);
    case TransportFailure::NoResponse:
    case TransportFailure::TooManyRedirects:
    case TransportFailure::InsecureRedirect:
    case TransportFailure::Cancelled:
      return fail(712);
    // Status 0 means that not even a status line arrived, which counts as no response. Otherwise
    // the call ran out of time after a reply had begun, and what came is handed out as for a
    // broken-off body.
    case TransportFailure::TimedOut:
      if (response.status == 0) return fail(712);
      if (args.bodyBytes) *args.bodyBytes = response.body;
      if (args.responseHeaders) *args.responseHeaders = response.rawHeaders;
      return fail(713);
    case TransportFailure::ReadFailed:
    case TransportFailure::TooLarge:
      // A body that broke off is not handed on as if it were the page.
      if (args.bodyBytes) *args.bodyBytes = response.body;
      if (args.responseHeaders) *args.responseHeaders = response.rawHeaders;
      return fail(713);
  }

  const std::string& block = response.rawHeaders;
  if (args.responseHeaders) *args.responseHeaders = block;
  if (args.statusOrError) {
    // Nine characters cover "HTTP/1.1 ", so "HTTP/1.1 200 OK" yields "200 OK". The size check
    // matters because substr throws when its start lies beyond the end.
    size_t end = block.find("\r\n", 9);
    *args.statusOrError = block.size() > 9 ? block.substr(9, end == std::string::npos ? std::string::npos : end - 9)
                                           : std::string();
  }
  const std::string firstHost = OriginOf(request.url)->host;  // CrackUrl made sure there is one
  std::string received = ReceivedCookies(
      CookieLinesFrom(response.setCookieLines, [&firstHost](const UrlOrigin& hop) { return hop.host == firstHost; }));
  if (args.location) {
    // Reads the final response's headers only. The last matching line wins, and without one the
    // caller's string keeps its old value.
    for (std::string_view line : SplitText(block, "\r\n"))
      if (line.size() >= 10 && AsciiLower(line.substr(0, 10)) == "location: ") *args.location = line.substr(10);
  }
  if (args.mergeCookies && args.cookies && !args.cookies->empty())
    received = MergeCookies(*args.cookies, received);
  if (args.receivedCookies) *args.receivedCookies = received;
  // These are the bytes as received, before PageBodyText cuts and converts them.
  if (args.bodyBytes) *args.bodyBytes = response.body;

  return PageBodyText(response.body);
}

std::string PageBodyText(std::string_view body) {
  // The cut at the first zero byte comes before the charset search, so a declaration behind it has
  // no effect; without a zero byte the whole body stays.
  std::string_view bytes = body.substr(0, body.find('\0'));
  std::string charset = DeclaredCharset(bytes);
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    bool known = false;
    std::string decoded = CharsetToUtf8(bytes, charset, &known);
    // iconv's readers of UTF-8 and of the UCS forms hand on code points beyond U+10FFFF as they
    // came, so a page could bring malformed text in through its declared charset.
    if (known) return SanitizeUtf8(decoded);
  }
  // Reached when the page declares no charset, when it declares gbk or gb2312, and when
  // CharsetToUtf8 does not know the declared name.
  return GbkToUtf8(bytes);
}

}  // namespace ravo
