#pragma once
// Starts a program on the X display and measures how long it takes until its first window is
// mapped and until every pixel of that window has been drawn once, and how much memory it holds
// once idle.
#include <string>
#include <sys/types.h>

namespace ravo::bench {

struct Probe {
  double secondsToWindow = -1;  // to the window's mapping; -1: no window within the time limit
  double secondsToPaint = -1;   // to the last pixel of its first full paint; -1: not within the limit
  long idleRssKiB = -1;
};

// Starts `program` (with `argument`, when not empty), waits for its first top-level window and its
// first full paint, lets it idle for `idleSeconds`, reads its resident memory, and kills it.
Probe ProbeProgram(const std::string& program, double idleSeconds, double timeoutSeconds = 20,
                   const std::string& argument = {});

}  // namespace ravo::bench
