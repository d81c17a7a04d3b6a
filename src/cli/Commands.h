#pragma once
// The terminal commands: log in once by QR code with the session kept in the desktop keyring, check
// or end that login, and run a sign-in or gift pass without a window, with the same requests,
// pacing, records and publisher reports as the window's runs.
//
// Thread contract: one command at a time on the calling thread; only the stop flag is touched from
// elsewhere (a signal handler may call BusyFlag::RequestStop, which is one atomic store).
#include <chrono>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "http/HostRoles.h"
#include "keyring/SessionKeyring.h"
#include "session/RunControl.h"

namespace ravo {

class PauseClock;

enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitLoginNeeded = 2,  // no stored login, or the store no longer knows it
  kExitUsage = 64,       // bad arguments
};

struct CommandContext {
  HostRoles hosts;
  // Empty when no settings file may be used (then no login can be remembered).
  std::filesystem::path settingsPath;
  std::ostream* out = nullptr;  // results and progress
  std::ostream* err = nullptr;  // what went wrong
  // `out` is a terminal: a progress bar that rewrites its line, and a QR code in colour.
  bool terminal = false;
  // `err` shows on the terminal where `out` draws the bar: a failure line then clears the bar first.
  bool errSharesTerminal = false;
  // The terminal's width in columns, asked at each redraw (it may change); 0 or empty when unknown.
  std::function<int()> terminalColumns;
  SessionVault* vault = nullptr;
  // Cleared (RequestStop) by SIGINT or SIGTERM: a pass stops after the request under way.
  BusyFlag* stop = nullptr;
  // The flag's token the program took at its start, before its signal handlers: a stop that comes
  // before a pass then still stops it, and reading a list checks it. 0: each command takes its own.
  BusyFlag::Token stopToken = 0;
  // Shows a QR picture the terminal cannot draw, in an image viewer; false when none could be
  // started. May be empty.
  std::function<bool(const std::string& png)> showPicture;
  std::chrono::milliseconds pollPeriod{1000};
  // A login gives up after this many codes went unscanned (each lives a few minutes).
  int maxCodes = 10;
  // What a pass's pauses for a throttling store wait on; null is the real clock.
  PauseClock* pauses = nullptr;
};

// True when the arguments (without the program's name) ask for a terminal command rather than the
// window.
bool IsTerminalCommand(const std::vector<std::string>& args);

// Runs a terminal command; the exit code is one of ExitCode.
int RunCommand(const std::vector<std::string>& args, CommandContext& context);

}  // namespace ravo
