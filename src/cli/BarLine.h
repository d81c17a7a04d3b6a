#pragma once
// The line a progress bar keeps rewriting on the terminal, and the failure lines (LogFailure) that
// the pass's threads print meanwhile. When stderr shows on the same terminal as the bar, a failure
// line would land on the bar's end: the bar's line is cleared, the failure printed, and the bar
// drawn again below it. Elsewhere (a file, a journal, another terminal) the line is just printed.
//
// Thread contract: any thread. While a BarLine lives, it is LogFailure's sink, and every write to
// `out` and `err` goes through it: its lock keeps a failure from coming between the bytes of a
// redraw.
#include <iosfwd>
#include <mutex>
#include <string>

#include "session/RunControl.h"

namespace ravo {

class BarLine {
 public:
  // `sharedTerminal`: `err` shows on the terminal where `out` draws the bar.
  BarLine(std::ostream& out, std::ostream& err, bool sharedTerminal);
  ~BarLine();
  BarLine(const BarLine&) = delete;
  BarLine& operator=(const BarLine&) = delete;

  // The bar, in place of the one drawn before.
  void Draw(const std::string& line);
  // The bar's line stays as it is; what follows goes below it.
  void Leave();
  // A line of its own on `out`, below the bar when one is drawn.
  void Print(const std::string& text);
  bool OnBar() const;

 private:
  void Failure(const std::string& what);
  void LeaveLocked();

  std::ostream& out_;
  std::ostream& err_;
  const bool sharedTerminal_;
  mutable std::mutex mutex_;
  std::string drawn_;  // the bar shown now
  bool onBar_ = false;
  FailureSink previous_;
};

}  // namespace ravo
