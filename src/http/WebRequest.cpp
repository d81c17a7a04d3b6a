#include "http/WebRequest.h"

#include <optional>
#include <utility>
#include <vector>

namespace ravo {

namespace {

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

WebReply Fetch(const WebRequest& in) {
  CookieJar* const cookies = in.cookies;
  TransportRequest request;
  request.url = cookies ? SecureUrl(in.url) : in.url;
  request.verb = in.method == kPost ? "POST" : "GET";
  request.sendBody = in.method == kPost;
  request.body = in.body;
  request.followRedirects = in.followRedirects;
  request.connectTimeoutMs = in.limits.connectMs;
  request.stallTimeoutMs = in.limits.stallMs;
  request.deadlineMs = in.limits.deadlineMs;
  request.sendOnce = in.sendOnce;
  request.cancel = in.cancel;

  // The hops that belong to the request: with a jar, https and in its scope (without one, the
  // URL's own host); without a jar, the URL's own host, whose cookies the caller may want to see.
  const std::optional<UrlOrigin> origin = OriginOf(request.url);
  const bool ownHostOnly = !cookies || cookies->Scope().Empty();
  const HostScope ownHost(ownHostOnly && origin ? std::vector<std::string>{origin->host} : std::vector<std::string>{});
  const HostScope* scope = ownHostOnly ? &ownHost : &cookies->Scope();
  const bool needsHttps = cookies != nullptr;
  const auto ownHop = [scope, needsHttps](const UrlOrigin& hop) {
    return (!needsHttps || hop.scheme == "https") && scope->Covers(hop.host);
  };
  if (cookies) request.credentialsMayGoTo = ownHop;

  std::vector<std::string> lines = RequestHeaderLines(request.url, in.method, in.headers, in.defaults);
  if (cookies) {
    const std::string current = cookies->Text();
    // An empty Cookie header is malformed; with no cookie yet there is simply none.
    if (!current.empty() && origin && ownHop(*origin)) request.headerLines.push_back("Cookie: " + current);
  }
  for (std::string& line : lines) request.headerLines.push_back(std::move(line));

  TransportResponse response = PerformRequest(request);
  WebReply reply;
  reply.failure = response.failure;
  reply.status = response.status;
  // Cookies count once a response has arrived, even when its body then broke off.
  if (response.status > 0 || !response.setCookieLines.empty()) {
    reply.cookies = ReceivedCookies(CookieLinesFrom(response.setCookieLines, ownHop));
    if (cookies) cookies->Merge(reply.cookies);
  }
  reply.headers = std::move(response.rawHeaders);
  if (response.ok()) reply.body = std::move(response.body);
  return reply;
}

}  // namespace ravo
