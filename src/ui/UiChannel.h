#pragma once
// The one queued channel from the runs to the window. Any thread posts a change; the window thread
// carries the changes out in the order they were posted, without the poster waiting. Changes
// posted close together are carried out in one turn of the event loop, so a fast run does not cost
// one event per row.
#include <QObject>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>

namespace ravo {

class UiChannel : public QObject {
  Q_OBJECT

 public:
  // Lives on the window thread.
  explicit UiChannel(QObject* parent = nullptr);
  ~UiChannel() override;

  // Any thread. Dropped once the channel is closed.
  void Post(std::function<void()> change);
  // Any thread: posts the change once `delay` has passed, behind whatever was posted by then.
  void PostAfter(std::chrono::milliseconds delay, std::function<void()> change);
  // Window thread: changes posted from now on, and those still waiting, are dropped (the window is
  // closing).
  void Close();
  bool Closed() const { return closed_.load(); }

 private:
  // Carries out the waiting changes one at a time, so that a change which opens a message box (and
  // with it an event loop) never lets a later change overtake an earlier one.
  void Drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  bool scheduled_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace ravo
