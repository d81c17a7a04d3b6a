#include "session/StoreSession.h"

namespace ravo {

SessionReply StoreSession::Fetch(std::string_view url, int method, std::string_view body,
                                 std::string_view extraHeaders) {
  return SessionFetch(url, method, body, &cookies_, extraHeaders, &ended_);
}

SessionReply StoreSession::Get(HostRole role, std::string_view pathAndQuery, std::string_view extraHeaders) {
  return Fetch(hosts_.Url("https", role, std::string(pathAndQuery)), kGet, {}, extraHeaders);
}

}  // namespace ravo
