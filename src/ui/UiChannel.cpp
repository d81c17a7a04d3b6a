#include "ui/UiChannel.h"

#include <QTimer>

#include <utility>

namespace ravo {

UiChannel::UiChannel(QObject* parent) : QObject(parent) {}

UiChannel::~UiChannel() { Close(); }

void UiChannel::Post(std::function<void()> change) {
  if (closed_) return;
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(change));
    schedule = !scheduled_;
    scheduled_ = true;
  }
  if (schedule) QMetaObject::invokeMethod(this, [this] { Drain(); }, Qt::QueuedConnection);
}

void UiChannel::PostAfter(std::chrono::milliseconds delay, std::function<void()> change) {
  if (closed_) return;
  QMetaObject::invokeMethod(
      this,
      [this, delay, change = std::move(change)]() mutable {
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, change = std::move(change)]() mutable {
          Post(std::move(change));
        });
      },
      Qt::QueuedConnection);
}

void UiChannel::Close() {
  closed_ = true;
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(pending_);
}

void UiChannel::Drain() {
  for (;;) {
    std::function<void()> change;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty() || closed_) {
        scheduled_ = false;
        return;
      }
      change = std::move(pending_.front());
      pending_.pop_front();
      // A post made while this change runs asks for another drain: when the change opens a message
      // box, that drain runs in the box's event loop and the window keeps following the run.
      scheduled_ = false;
    }
    change();
  }
}

}  // namespace ravo
