#pragma once
// Starts a program on the X display and measures how long it takes until its first window is
// mapped, and how much memory it holds once idle.
#include <string>
#include <sys/types.h>

namespace ravo::bench {

struct Probe {
  double secondsToWindow = -1;  // -1: no window within the time limit
  long idleRssKiB = -1;
};

// Starts `program` (with `argument`, when not empty), waits for its first top-level window, lets it idle for `idleSeconds`, reads its
// resident memory, and kills it.
Probe ProbeProgram(const std::string& program, double idleSeconds, double timeoutSeconds = 20,
                   const std::string& argument = {});

}  // namespace ravo::bench
