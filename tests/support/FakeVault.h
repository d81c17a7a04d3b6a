#pragma once
// A keyring in memory, for the window's and the terminal commands' tests.
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "keyring/SessionKeyring.h"

namespace ravo::test {

// A keyring in memory. Refuse(call, status) makes that call answer the status instead (Locked,
// NoService, ...), as a locked or absent keyring does, leaving the items as they are.
class FakeVault : public SessionVault {
 public:
  enum Call { kStore, kLoad, kDelete, kList, kCheck, kCalls };

  KeyringOutcome Store(const std::string& account, const std::string& nickname, const std::string& session) override {
    std::lock_guard lock(mutex_);
    ++stores_;
    if (refusals_[kStore] != KeyringStatus::Ok) return {refusals_[kStore], "refused"};
    items_[account] = {nickname, session};
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Load(const std::string& account, std::string& session) override {
    std::lock_guard lock(mutex_);
    session.clear();
    if (refusals_[kLoad] != KeyringStatus::Ok) return {refusals_[kLoad], "refused"};
    auto it = items_.find(account);
    if (it == items_.end()) return {KeyringStatus::NotFound, {}};
    session = it->second.session;
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Delete(const std::string& account) override {
    std::lock_guard lock(mutex_);
    if (refusals_[kDelete] != KeyringStatus::Ok) return {refusals_[kDelete], "refused"};
    items_.erase(account);
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome List(std::vector<std::string>& accounts) override {
    std::lock_guard lock(mutex_);
    accounts.clear();
    if (refusals_[kList] != KeyringStatus::Ok) return {refusals_[kList], "refused"};
    for (const auto& [account, item] : items_) accounts.push_back(account);
    return {KeyringStatus::Ok, {}};
  }
  KeyringOutcome Check() override {
    std::lock_guard lock(mutex_);
    return {refusals_[kCheck], {}};
  }

  void Refuse(Call call, KeyringStatus status) {
    std::lock_guard lock(mutex_);
    refusals_[call] = status;
  }
  // Every call answers the status: a keyring locked, or gone, as a whole.
  void RefuseAll(KeyringStatus status) {
    std::lock_guard lock(mutex_);
    refusals_.fill(status);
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
  std::array<KeyringStatus, kCalls> refusals_{};
  int stores_ = 0;
};

}  // namespace ravo::test
