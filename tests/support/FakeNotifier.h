#pragma once
// A notifier that records what was sent and lets a test choose an action, as a person would.
#include <mutex>
#include <utility>
#include <vector>

#include "notify/Notifier.h"

namespace ravo::test {

class FakeNotifier : public Notifier {
 public:
  NotifySent Send(const Notification& notification) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(notification);
    return {.shown = shown_, .id = shown_ ? static_cast<std::uint32_t>(sent_.size()) : 0};
  }
  void SetActionHandler(ActionHandler handler) override {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }
  std::optional<std::string> WaitForAction(std::uint32_t id, std::chrono::milliseconds) override {
    std::lock_guard lock(mutex_);
    if (id == 0 || !answer_) return std::nullopt;
    return answer_;
  }

  // The person chooses `key` on notification `id` (1-based, in the order sent).
  void Invoke(std::uint32_t id, const std::string& key) {
    ActionHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(id, key);
  }
  // What WaitForAction answers; nullopt: the notification closes unanswered.
  void AnswerWaitsWith(std::optional<std::string> key) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(key);
  }
  // Without a service, nothing is shown.
  void SetServicePresent(bool present) {
    std::lock_guard lock(mutex_);
    shown_ = present;
  }
  std::vector<Notification> Sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Notification> sent_;
  ActionHandler handler_;
  std::optional<std::string> answer_;
  bool shown_ = true;
};

}  // namespace ravo::test
