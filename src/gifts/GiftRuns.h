#pragma once
// The gift passes: the list pass over imported shops and the exhaustive pass over consecutive shop
// ids.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace ravo {

// What a gift pass reads of the form for each shop. The form keeps it current, and a pass reads it
// afresh for every shop without waiting for the window.
struct GiftRunSettings {
  bool beansOnly = true;
  bool intervalOn = false;
  int intervalFrom = 0;
  int intervalTo = 0;
  std::int64_t exhaustiveCount = 0;
  // The mode switch: a pass reads it when it starts, so a switch to exhaustive mode during a list
  // pass makes the same run go on with an exhaustive pass.
  bool listMode = true;
  bool exhaustiveMode = false;
};

class GiftSettingsSnapshot {
 public:
  GiftRunSettings Get() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  void Set(const GiftRunSettings& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
  }

 private:
  mutable std::mutex mutex_;
  GiftRunSettings settings_;
};

// Where the gift list stands between runs: the 1-based row the next list pass starts at, and which
// pass ran last (0 none yet, 1 a list pass, 2 an exhaustive pass). Shared by the gift tab and its
// runs.
struct GiftProgress {
  std::atomic<int> resumeRow{1};
  std::atomic<int> lastMode{0};
};

}  // namespace ravo
