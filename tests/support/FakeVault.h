#pragma once
// A keyring in memory, for the window's and the terminal commands' tests.
#include <map>
#include <mutex>
#include <string>

#include "keyring/SessionKeyring.h"

namespace ravo::test {

// A keyring in memory.
class FakeVault : public SessionVault {
 public:
  KeyringOutcome Store(const std::string& account, const std::string&, const std::string& session) override {
    std::lock_guard lock(mutex_);
    items_[account] = session;
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Load(const std::string& account, std::string& session) override {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    if (it == items_.end()) return {KeyringStatus::NotFound, {}};
    session = it->second;
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Delete(const std::string& account) override {
    std::lock_guard lock(mutex_);
    items_.erase(account);
    return {KeyringStatus::Ok, {}};
  }
  bool Holds(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return items_.count(account) > 0;
  }
  // The session kept for the account; "" when none.
  std::string Item(const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    return it == items_.end() ? std::string() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> items_;
};

}  // namespace ravo::test
