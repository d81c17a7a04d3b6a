#pragma once
// The store session kept in the desktop keyring through the Secret Service: one item per account,
// labelled with the account's nickname. It is kept there only, on the user's request: where no
// Secret Service answers, nothing is kept anywhere and the caller is told so.
//
// Thread contract: any thread, no state of its own; each call waits for the service (D-Bus) and so
// belongs on a worker, never on the window thread.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

enum class KeyringStatus {
  Ok,
  NotFound,   // the service answered: it holds no item for that account
  NoService,  // no Secret Service answers (no session bus, or no service on it)
  Locked,     // the keyring holding the item, or the one new items go to, is locked
  Failed,     // the service refused for another reason
};

struct KeyringOutcome {
  KeyringStatus status = KeyringStatus::Failed;
  // The service's own words on a failure, for a message; never holds the secret.
  std::string detail;
  bool ok() const { return status == KeyringStatus::Ok; }
};

// Stores (or replaces) the account's session text.
KeyringOutcome StoreSessionSecret(std::string_view account, std::string_view nickname, std::string_view session);
// Reads the account's session text into `session` (left empty unless Ok). Locked when the item is
// there but locked; nothing is unlocked (that needs a prompt).
KeyringOutcome LoadSessionSecret(std::string_view account, std::string& session);
// Deletes the account's item; Ok also when there was none. Locked, and nothing deleted, while the
// item is in a locked keyring.
KeyringOutcome DeleteSessionSecret(std::string_view account);
// The accounts that have an item, in no particular order.
KeyringOutcome ListSessionAccounts(std::vector<std::string>& accounts);
// Whether a login could be kept now: Ok, NoService, or Locked when the keyring new items go to is
// locked. One question to the service, without a prompt; a store may still fail afterwards.
KeyringOutcome CheckSessionKeyring();

// A one-line message for an outcome that is not Ok, in the program's language.
std::string KeyringMessage(const KeyringOutcome& outcome);

// Where a remembered session is kept: the keyring, or a stand-in in tests.
class SessionVault {
 public:
  virtual ~SessionVault() = default;
  virtual KeyringOutcome Store(const std::string& account, const std::string& nickname,
                               const std::string& session) = 0;
  virtual KeyringOutcome Load(const std::string& account, std::string& session) = 0;
  virtual KeyringOutcome Delete(const std::string& account) = 0;
  virtual KeyringOutcome List(std::vector<std::string>& accounts) = 0;
  virtual KeyringOutcome Check() = 0;
};
// The desktop keyring.
std::unique_ptr<SessionVault> KeyringVault();

}  // namespace ravo
