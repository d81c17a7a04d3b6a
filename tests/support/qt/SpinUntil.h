#pragma once
// Keeps the window thread's events flowing, as a real window would, until the condition holds or
// the limit passes. Workers hand their widget updates and messages to the window thread, so a test
// that waits for a run must spin rather than block.
#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <functional>

namespace ravo::test {

inline bool SpinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Leaves the processor to the workers between rounds; two cores are common.
    QThread::msleep(1);
  }
  return true;
}

}  // namespace ravo::test
