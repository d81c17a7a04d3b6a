#pragma once
// One store session: the cookies a QR login gathers, whether that login completed, and the end of
// the session. It replaces any process-wide session state: whoever talks to the store is handed the
// session it talks for.
//
// Thread contract: every member may be called from any thread. The window and each run that uses a
// session share it through a shared_ptr, so a run that outlives the window, or a logout, never
// reaches freed memory. Ending a session (logout, closing) stops every run on it at its next check
// and cancels its requests in flight; a new login starts a new session.
#include <atomic>
#include <string>
#include <string_view>

#include "http/HostRoles.h"
#include "http/WebRequest.h"

namespace ravo {

class StoreSession {
 public:
  // The session's cookies go to, and come from, the store's own hosts only (HostRoles::StoreScope).
  explicit StoreSession(HostRoles hosts) : hosts_(std::move(hosts)), cookies_(hosts_.StoreScope()) {}
  StoreSession(const StoreSession&) = delete;
  StoreSession& operator=(const StoreSession&) = delete;

  const HostRoles& Hosts() const { return hosts_; }
  CookieJar& Cookies() { return cookies_; }
  const CookieJar& Cookies() const { return cookies_; }

  // A request carrying the session's cookies, always over https, cancelled once the session ends
  // unless it names a cancel flag of its own. A failure that is not quiet goes to the log.
  WebReply Fetch(WebRequest request);
  // Fetch on a store role's host.
  WebReply Get(HostRole role, std::string_view pathAndQuery, std::string_view extraHeaders = {});

  // True once the store accepted this session's QR login.
  bool LoggedIn() const { return loggedIn_.load(); }
  void SetLoggedIn() { loggedIn_ = true; }

  // Logout or closing: the session is over for every run that holds it.
  void End() { ended_ = true; }
  bool Ended() const { return ended_.load(); }

 private:
  const HostRoles hosts_;
  CookieJar cookies_;
  std::atomic<bool> loggedIn_{false};
  std::atomic<bool> ended_{false};
};

}  // namespace ravo
