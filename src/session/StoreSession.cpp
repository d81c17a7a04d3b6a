#include "session/StoreSession.h"

#include "http/InetRequest.h"
#include "session/RunControl.h"

namespace ravo {

SessionReply StoreSession::Fetch(std::string_view url, int method, std::string_view body,
                                 std::string_view extraHeaders, const FetchOptions& options) {
  SessionReply reply = SessionFetch(url, method, body, &cookies_, extraHeaders, &ended_, options);
  // The callers stay quiet about a failed request, as the window does; the reason goes here. Only
  // host and path: the query may carry a login token or ticket.
  if (!reply.ok() && reply.failure != TransportFailure::Cancelled) {
    std::string path = UrlPath(url);
    path = path.substr(0, path.find('?'));
    LogFailure("store request " + UrlHost(url, true) + path + ": " + TransportFailureName(reply.failure));
  }
  return reply;
}

SessionReply StoreSession::Get(HostRole role, std::string_view pathAndQuery, std::string_view extraHeaders) {
  return Fetch(hosts_.Url("https", role, std::string(pathAndQuery)), kGet, {}, extraHeaders);
}

}  // namespace ravo
