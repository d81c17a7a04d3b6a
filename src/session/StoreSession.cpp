#include "session/StoreSession.h"

#include "http/InetRequest.h"
#include "session/RunControl.h"

namespace ravo {

WebReply StoreSession::Fetch(WebRequest request) {
  request.cookies = &cookies_;
  if (!request.cancel) request.cancel = &ended_;
  const WebReply reply = ravo::Fetch(request);
  const std::string_view url = request.url;
  // The callers stay quiet about a failed request, as the window does; the reason goes here. Only
  // host and path: the query may carry a login token or ticket.
  if (!request.quiet && !reply.ok() && reply.failure != TransportFailure::Cancelled) {
    std::string path = UrlPath(url);
    path = path.substr(0, path.find('?'));
    LogFailure("store request " + UrlHost(url, true) + path + ": " + TransportFailureName(reply.failure));
  }
  return reply;
}

WebReply StoreSession::Get(HostRole role, std::string_view pathAndQuery, std::string_view extraHeaders) {
  return Fetch({.url = hosts_.Url("https", role, std::string(pathAndQuery)), .headers = std::string(extraHeaders)});
}

}  // namespace ravo
