#pragma once
// The window's current store session, readable from any thread: a logout or a new login puts
// another one in its place while runs still hold the one they started with.
#include <memory>
#include <mutex>

#include "session/StoreSession.h"

namespace ravo {

class SessionSlot {
 public:
  std::shared_ptr<StoreSession> Get() const {
    std::lock_guard lock(mutex_);
    return session_;
  }
  void Set(std::shared_ptr<StoreSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<StoreSession> session_;
};

}  // namespace ravo
