#include "session/StoreSession.h"

#include <algorithm>

#include "session/RunControl.h"
#include "text/TextHelpers.h"

namespace ravo {

WebReply StoreSession::Fetch(WebRequest request) {
  request.cookies = &cookies_;
  if (!request.cancel) request.cancel = &ended_;
  const WebReply reply = ravo::Fetch(request);
  const std::string_view url = request.url;
  // The callers stay quiet about a failed request, as the window does; the reason goes here. Only
  // host and path: the query may carry a login token or ticket.
  if (!request.quiet && !reply.ok() && reply.failure != TransportFailure::Cancelled) {
    // The URLs come from the host roles, always with a scheme: host and port stand as written.
    const size_t authority = url.find("//");
    const size_t start = authority == std::string_view::npos ? 0 : authority + 2;
    const size_t slash = std::min(url.find('/', start), url.size());
    std::string_view path = slash == url.size() ? std::string_view("/") : url.substr(slash);
    path = path.substr(0, path.find('?'));
    LogFailure("store request " + AsciiLower(url.substr(start, slash - start)) + std::string(path) + ": " +
               TransportFailureName(reply.failure));
  }
  return reply;
}

WebReply StoreSession::Get(HostRole role, std::string_view pathAndQuery, std::string_view extraHeaders) {
  return Fetch({.url = hosts_.Url("https", role, std::string(pathAndQuery)), .headers = std::string(extraHeaders)});
}

}  // namespace ravo
