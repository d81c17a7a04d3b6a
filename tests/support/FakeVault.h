#pragma once
// A keyring in memory, for the window's and the terminal commands' tests.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keyring/SessionKeyring.h"

namespace ravo::test {

// A keyring in memory. Answer(status) makes every call answer that instead (Locked, NoService, ...),
// as a locked or absent keyring does, leaving the items as they are.
class FakeVault : public SessionVault {
 public:
  KeyringOutcome Store(const std::string& account, const std::string& nickname, const std::string& session) override {
    std::lock_guard lock(mutex_);
    ++stores_;
    if (refusal_ != KeyringStatus::Ok) return {refusal_, "refused"};
    items_[account] = {nickname, session};
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Load(const std::string& account, std::string& session) override {
    std::lock_guard lock(mutex_);
    session.clear();
    if (refusal_ != KeyringStatus::Ok) return {refusal_, "refused"};
    auto it = items_.find(account);
    if (it == items_.end()) return {KeyringStatus::NotFound, {}};
    session = it->second.session;
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Delete(const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (refusal_ != KeyringStatus::Ok) return {refusal_, "refused"};
    items_.erase(account);
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome List(std::vector<std::string>& accounts) override {
    std::lock_guard lock(mutex_);
    accounts.clear();
    if (refusal_ != KeyringStatus::Ok) return {refusal_, "refused"};
    for (const auto& [account, item] : items_) accounts.push_back(account);
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Check() override {
    std::lock_guard lock(mutex_);
    return {checkAnswer_ ? *checkAnswer_ : refusal_, {}};
  }

  void Answer(KeyringStatus status) {
    std::lock_guard lock(mutex_);
    refusal_ = status;
  }
  // Check() answers this while the calls themselves still answer as Answer() says: a keyring that
  // looked usable and then refused the store.
  void AnswerCheck(KeyringStatus status) {
    std::lock_guard lock(mutex_);
    checkAnswer_ = status;
  }
  bool Holds(const std::string& account) const {
    std::lock_guard lock(mutex_);
    return items_.count(account) > 0;
  }
  // The session kept for the account; "" when none.
  std::string Item(const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    return it == items_.end() ? std::string() : it->second.session;
  }
  // The name the item is labelled with.
  std::string Label(const std::string& account) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(account);
    return it == items_.end() ? std::string() : it->second.nickname;
  }
  size_t Size() const {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  int Stores() const {
    std::lock_guard lock(mutex_);
    return stores_;
  }

 private:
  struct Kept {
    std::string nickname;
    std::string session;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Kept> items_;
  KeyringStatus refusal_ = KeyringStatus::Ok;
  std::optional<KeyringStatus> checkAnswer_;
  int stores_ = 0;
};

}  // namespace ravo::test
