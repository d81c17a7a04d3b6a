#pragma once
// What the terminal commands share about the login they act for: the remembered one, read from the
// keyring and checked with the store, the stop that ends a command early, and a stored name inside
// one of the program's lines.
//
// Thread contract: the calling thread's, one command at a time, as for the commands themselves.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountApi.h"
#include "account/LoginFlow.h"
#include "cli/Commands.h"
#include "notify/Notices.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"

namespace ravo::cli {

// A name the store gave, inside a line of the program's own: the output drops its control
// characters, and a line break in it must not split the line either.
std::string OneLine(std::string_view name);

// The flag's own run: cleared once a signal asks the command to stop.
struct StopWatch {
  // The program's token when it took one at its start, so that a stop that came earlier counts;
  // else a token of the command's own.
  explicit StopWatch(const CommandContext& context)
      : flag(context.stop), token(context.stopToken), owned(context.stopToken == 0) {
    if (flag && owned) token = flag->TryAcquire();
  }
  ~StopWatch() {
    if (flag && owned) flag->ReleaseIfOwned(token);
  }
  bool Stopped() const { return flag != nullptr && !flag->StillOwns(token); }
  BusyFlag* flag;
  BusyFlag::Token token;
  bool owned = true;
};

// The wall clock of the command, to the second, as the login's health keeps it.
std::chrono::sys_seconds Now(const CommandContext& context);

// A balance the terminal read goes into the account's ledger, as the window's do; records that
// cannot be opened keep nothing of it, and the command goes on as before.
void RecordBalanceOfLogin(const CommandContext& context, const std::string& account,
                          const std::optional<BalanceSeen>& seen);

// A login the store no longer knows, found before or during a pass: the user is to log in again.
// The account's health notes it, and when the command notifies, the person gets the day's one
// reminder, whose action opens the window on its QR code.
int Expired(CommandContext& context, const std::string& account);

// How the remembered login was found.
enum class StoredLoginState {
  None,       // no login is remembered
  Missing,    // remembered, but the keyring holds no item for it
  Unchecked,  // the keyring could not be read, or the store did not answer
  Ended,      // the store no longer knows the session
  Known,      // the store knows it (or it was not asked)
};

// A remembered login (nothing when none is kept), read from the keyring and checked with the store.
// Sets the exit code and says why when there is none: 2 when nothing is kept, 1 when the keyring
// cannot be read now (absent, locked) or the store is silent. A check the store answers is noted in
// the account's health, either way. The caller read the account from the settings file, so that what
// it did with the account (a pass lock) and the session are of one account.
std::shared_ptr<StoreSession> SessionOfLogin(CommandContext& context, std::optional<RememberedAccount> remembered,
                                             bool check, RememberedAccount& account, AccountView* view, int& code,
                                             StoredLoginState* state = nullptr);

// What a pass leaves once it has ended: its line in the account's health (tagged with the timer's
// run when it is one of its passes), and, when the command notifies, a notice of a pause for the
// store's throttling. The pass as noted, for the run's summary, which the run sends once for all its
// accounts.
PassHealth PassEnded(CommandContext& context, const std::string& account, PassKind kind, PassHealth pass,
                     const std::optional<PausedPass>& paused);

}  // namespace ravo::cli
