#include "http/SessionRequest.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "http/HttpTransport.h"
#include "text/TextHelpers.h"

namespace ravo {

namespace {

constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

void AppendWhenAbsent(std::string& headers, std::string_view marker, std::string_view line) {
  if (headers.find(marker) == std::string::npos) headers.append("\r\n").append(line);
}

std::vector<std::string> SplitLines(const std::string& block) {
  std::vector<std::string> lines;
  for (std::string_view piece : SplitText(block, "\r\n"))
    if (!piece.empty()) lines.emplace_back(piece);
  return lines;
}

std::string SecureUrl(std::string_view url) {
  constexpr std::string_view plain = "http://";
  if (url.size() >= plain.size()) {
    bool isPlain = true;
    for (size_t i = 0; i < plain.size(); ++i)
      isPlain = isPlain && (url[i] | 0x20) == plain[i];
    if (isPlain) return "https://" + std::string(url.substr(plain.size()));
  }
  return std::string(url);
}

}  // namespace

std::vector<std::string> SessionRequestHeaders(std::string_view url, int method,
                                               std::string_view extraHeaders) {
  std::string headers(extraHeaders);
  AppendWhenAbsent(headers, "Accept:", "Accept: */*");
  AppendWhenAbsent(headers, "Referer:", "Referer: " + std::string(url));
  AppendWhenAbsent(headers, "Accept-Language:", "Accept-Language: zh-cn");
  AppendWhenAbsent(headers, "User-Agent:", "User-Agent: " + std::string(kUserAgent));
  if (method == kPost)
    AppendWhenAbsent(headers, "Content-Type:", "Content-Type: application/x-www-form-urlencoded");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(NormalizeHeaders(headers)))
    lines.push_back(HeaderName(line) + ": " + TextAfterColon(line));
  return lines;
}

std::string ReceivedCookies(const std::vector<std::string>& setCookieLines) {
  std::string received;
  for (const std::string& line : setCookieLines) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    std::string cookie;
    if (line.find(';') != std::string::npos) {
      cookie = std::string(TrimSpaces(TextBetween(line, "Set-Cookie:", ";")));
    } else {
      std::string rest = line;
      for (size_t at; (at = rest.find("Set-Cookie:")) != std::string::npos;) rest.erase(at, 11);
      cookie = std::string(TrimSpaces(rest));
    }
    received.append(cookie).append("; ");
  }
  if (!received.empty()) received.resize(received.size() - 2);
  return received;
}

bool CookieJar::Merge(std::string received) {
  std::lock_guard lock(mutex_);
  std::string merged = text_;
  MergeCookies(merged, received);
  if (merged.size() > kMaxCookieTextBytes) return false;
  text_ = std::move(merged);
  return true;
}

std::string CookieJar::Value(std::string_view name, size_t length) const {
  const std::string lead = std::string(name) + "=";
  std::lock_guard lock(mutex_);
  for (size_t at = text_.find(lead); at != std::string::npos; at = text_.find(lead, at + 1)) {
    if (at != 0 && text_[at - 1] != ' ' && text_[at - 1] != ';') continue;
    const size_t start = at + lead.size();
    const size_t end = std::min(text_.find(';', start), text_.size());
    return text_.substr(start, std::min(end - start, length));
  }
  return {};
}

SessionReply SessionFetch(std::string_view url, int method, std::string_view body, CookieJar* cookies,
                          std::string_view extraHeaders, const std::atomic<bool>* cancel,
                          const FetchOptions& options) {
  TransportRequest request;
  request.url = cookies ? SecureUrl(url) : std::string(url);
  request.verb = method == kPost ? "POST" : "GET";
  request.sendBody = method == kPost;
  request.body = std::string(body);
  request.connectTimeoutMs = options.limits.connectMs;
  request.stallTimeoutMs = options.limits.stallMs;
  request.deadlineMs = options.limits.deadlineMs;
  request.sendOnce = options.sendOnce;
  request.cancel = cancel;

  // The hops that belong to the session: https, and in the jar's scope (without one, the URL's
  // own host).
  const std::optional<UrlOrigin> origin = cookies ? OriginOf(request.url) : std::nullopt;
  const bool ownHostOnly = cookies && cookies->Scope().Empty();
  const HostScope ownHost(ownHostOnly && origin ? std::vector<std::string>{origin->host} : std::vector<std::string>{});
  const HostScope* scope = !cookies ? nullptr : ownHostOnly ? &ownHost : &cookies->Scope();
  const auto sessionHop = [scope](const UrlOrigin& hop) {
    return scope != nullptr && hop.scheme == "https" && scope->Covers(hop.host);
  };
  if (cookies) request.credentialsMayGoTo = sessionHop;

  std::vector<std::string> lines = SessionRequestHeaders(request.url, method, extraHeaders);
  if (cookies) {
    const std::string current = cookies->Text();
    // An empty Cookie header is malformed; with no cookie yet there is simply none.
    if (!current.empty() && origin && sessionHop(*origin)) request.headerLines.push_back("Cookie: " + current);
  }
  for (std::string& line : lines) request.headerLines.push_back(std::move(line));

  TransportResponse response = PerformRequest(request);
  // Cookies count once a response has arrived, even when its body then broke off.
  if (cookies && (response.status > 0 || !response.setCookieLines.empty()))
    cookies->Merge(ReceivedCookies(CookieLinesFrom(response.setCookieLines, sessionHop)));
  SessionReply reply;
  reply.failure = response.failure;
  reply.status = response.status;
  if (response.ok()) reply.body = std::move(response.body);
  return reply;
}

std::string SessionRequest(std::string_view url, int method, std::string_view body, CookieJar* cookies,
                           std::string_view extraHeaders) {
  return SessionFetch(url, method, body, cookies, extraHeaders).body;
}

}  // namespace ravo
