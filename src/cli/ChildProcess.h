#pragma once
// Starting a program of the desktop's (an image viewer, the window) that the command leaves running.
//
// Thread contract: any thread.
#include <sys/types.h>

#include <string>
#include <vector>

namespace ravo::cli {

struct ChildStart {
  // stdin and stdout on /dev/null, for a program that must not read or write the command's terminal.
  bool quietStdio = false;
  // In a session of its own, so that a Ctrl+C in the command's terminal does not end it.
  bool ownSession = false;
};

// Starts args[0] (looked up on PATH) with only the standard descriptors open; 0 when it could not
// be started (the C library reports a program that could not be executed as the spawn's failure).
pid_t StartChild(const std::vector<std::string>& args, ChildStart how = {});

}  // namespace ravo::cli
