#pragma once
// The store calls behind the account panel: QR-code login, account info, bean balance, keep-alive
// and logout. Every call is synchronous and runs on its caller's thread, for the session it is
// given: the cookies the login pages set become the session of all later requests.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "session/StoreReply.h"
#include "session/StoreSession.h"

namespace ravo {

inline constexpr char kBeanQueryFailed[] = "查询失败";

// What one QR code login carries from request to request.
struct LoginState {
  // Identifies the shown QR code in the poll; renewed with every new code.
  std::string token;
  // Handed out by the poll once the scan is confirmed.
  std::string ticket;
};

// Poll results, in the order the reply is searched: the first hit decides.
enum class PollResult {
  NotScanned,
  Expired,
  AwaitingConfirm,
  Confirmed,
  Other,  // anything else, a failed request included
};

// The readings of the store's replies, apart from the requests so that any text can be tried on them.
// Each takes the reply as the program's text.

// One poll reply: a PollResult, and for PollResult::Confirmed the ticket the reply hands out.
struct QrPollReading {
  PollResult result = PollResult::Other;
  std::string ticket;
};
QrPollReading ParseQrPoll(std::string_view text);
// Whether a ticket validation reply tells that the store accepted the ticket.
bool TicketAccepted(std::string_view text);
// The account reply, a JSONP call of jsonpUserinfo; every member reads "" when missing.
struct AccountReply {
  std::string nickName;
  std::string realName;
  std::string avatarUrl;  // protocol-relative, as received
};
AccountReply ParseAccountReply(std::string_view text);
// The bean count of a profile reply; nothing when the reply does not mention one.
std::optional<std::string> ParseBeanBalance(std::string_view text);

// How the login page and the code are asked for. By default through the session, which puts each
// failed request on a line of stderr. A caller that asks again until a code comes says once why
// instead: with `quietCancel` set, the failures stay off stderr, and that flag (the program closing)
// ends a request early in place of the session's end; the session's cookies go and come as ever.
struct CodeRequests {
  const std::atomic<bool>* quietCancel = nullptr;
};

// What a code request got back: the picture, or why there is none.
struct QrCodeReply {
  std::string picture;  // empty when the request failed or the store answered with an error status
  std::string failure;  // "" with a picture; else the transport's failure or the status
};

// Only for the cookies the login page sets. TransportFailure::None when any answer came.
TransportFailure FetchLoginPage(StoreSession& session, const CodeRequests& how = {});
// The QR picture's bytes (empty when the request failed or the store answered with an error status).
// The code's token comes from the cookie the request sets: the 32 characters after the first
// "wlfstk_smdl=" of the session cookies.
std::string FetchQrCode(StoreSession& session, LoginState& login);
QrCodeReply FetchQrCodeReply(StoreSession& session, LoginState& login, const CodeRequests& how = {});
// One poll of the shown code; on PollResult::Confirmed the ticket is taken from the reply.
PollResult PollQrLogin(StoreSession& session, LoginState& login);
// True when the store accepted the ticket; then the session is handed to the settings file.
bool ValidateTicket(StoreSession& session, const LoginState& login, const std::filesystem::path& settingsFile);

// The account of a session the store recognised.
struct AccountInfoReply {
  std::string nickName;  // never empty: it names the account
  std::string name;
  std::string avatar;  // the picture's bytes
};
// The account when the store recognised the session (a non-empty nick name), else nothing. A failed
// avatar download leaves `avatar` empty and still gives the account; so does an avatar address that
// is not https on the picture host (ImageHost or a name under it), which is not asked for.
std::optional<AccountInfoReply> AccountInfo(StoreSession& session);
// Whether the store still knows the session, asked with the account request alone (no avatar).
// NoAnswer when no reply came or the store failed (a 5xx): then nothing is known either way.
enum class SessionCheck { Known, Unknown, NoAnswer };
// The account reply goes to `reply` when given and the session is known.
SessionCheck CheckSession(StoreSession& session, AccountReply* reply = nullptr);
// The bean count when the reply names one, and the kind of the reply.
struct BeanBalanceReply {
  std::optional<std::string> beans;
  ReplyKind kind = ReplyKind::Failed;
  // The count as the panel shows it: "查询失败" for any reply without one.
  std::string Text() const { return beans ? *beans : std::string(kBeanQueryFailed); }
};
BeanBalanceReply BeanBalance(StoreSession& session);
// Ends the store session, also one already ended on our side; the reply is not checked. Cookies the
// reply leaves alone stay. A set `cancel` flag (the program closing) ends the request at once.
void Logout(StoreSession& session, const std::atomic<bool>* cancel = nullptr);
// Keeps the session alive; the reply is ignored.
void Heartbeat(StoreSession& session, const std::string& referer);

}  // namespace ravo
