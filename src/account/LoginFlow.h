#pragma once
// The QR login sequence and the logged-in account's view, as steps a worker takes one at a time:
// the window shows each step's result and never waits for the store.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "account/AccountApi.h"
#include "session/StoreSession.h"

namespace ravo {

class RecordStores;

// A bean balance the store gave, with the moment it was read: what the ledger keeps of a refresh.
struct BalanceSeen {
  std::int64_t beans = 0;
  std::string at;  // as DateTimeText gives it
};
// The balance of a reply that names one as a plain count, seen now; nothing otherwise.
std::optional<BalanceSeen> BalanceOf(const BeanBalanceReply& reply);
// Writes a seen balance into the account's ledger while the records are open; nothing for none, or
// closed records. It writes to the disk: a worker's call, never the window thread's.
void RecordBalanceSeen(RecordStores* records, const std::optional<BalanceSeen>& seen);

// What the logged-in panel shows of the account.
struct AccountView {
  std::string name;      // "realName"
  std::string avatar;    // picture bytes, empty when none came
  std::string nickName;  // names the account for its records; empty when the store did not say
  std::string beans;     // the balance, or "查询失败"
  // The balance as a number, for the ledger, when the store gave one.
  std::optional<BalanceSeen> balance;
};

// What a login step asks of the store beside the login itself.
struct LoginOptions {
  // The account's picture is fetched only for a caller that shows it.
  bool avatar = false;
  // How the code is asked for (see CodeRequests).
  CodeRequests code;
};

// A fresh QR code for the session: the login page's cookies first, then the code and its token.
// A login page that got no answer at all leaves the code unasked: the store is out of reach for it too.
struct QrCodeStart {
  LoginState login;
  std::string picture;  // empty when the store sent none
  std::string failure;  // why there is no picture; "" with one
};
QrCodeStart BeginQrLogin(StoreSession& session, const LoginOptions& options = {});

// One poll of the shown code and what it leads to.
struct PollStep {
  PollResult result = PollResult::Other;
  // The poll's state for the next poll (a new token with a new code).
  LoginState login;
  // The store refused the ticket of a confirmed scan: no login, a new code to scan.
  bool refused = false;
  // A new code to show (the old one expired, or the ticket was refused); empty when the store sent
  // none, and codeFailure then says why.
  std::optional<std::string> newCode;
  std::string codeFailure;
  // Set once the login completed: the session is marked logged in.
  std::optional<AccountView> account;
};
PollStep PollQrLoginStep(StoreSession& session, LoginState login, const std::filesystem::path& settingsFile,
                         const LoginOptions& options = {});

// A login kept from before (its session text): the account's view, avatar included, when the store
// still knows the session, which is then marked logged in; nothing when it does not (or it names
// another account than `account`).
std::optional<AccountView> ResumeLogin(StoreSession& session, const std::string& account, const std::string& sessionText);

// Name, nick name and bean balance of the session's account, and its avatar when asked for.
AccountView FetchAccountView(StoreSession& session, bool avatar);

// Ends the store session at the store. The request goes out even when the session has already been
// ended on our side (so that runs stopped at once).
void SendLogout(StoreSession& session, const std::atomic<bool>* cancel);

}  // namespace ravo
