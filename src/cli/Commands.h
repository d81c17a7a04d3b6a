#pragma once
// The terminal commands: log in by QR code, one account or several, each session kept in the desktop
// keyring; list, check or end those logins; and run a sign-in, gift or trial pass for each account
// without a window, with the same requests, pacing, records and publisher reports as the window's
// runs.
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
#include "notify/Notifier.h"
#include "session/RunControl.h"

namespace ravo {

class PauseClock;

enum ExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitLoginNeeded = 2,  // no stored login, or the store no longer knows it
  kExitUsage = 64,       // bad arguments
};

// Whether a command tells the person through desktop notifications. A person at the terminal reads
// its lines; nobody reads a timer's journal.
enum class NoticeMode {
  Off,       // the default
  Pass,      // --notify: the pass's notices, its own summary at its end included
  TimerRun,  // --timer, in the timer's unit: the pass's notices; its summary is the run's, which the
             // unit's last step (`ravo summary`) sends for all the run's passes at once
};

struct CommandContext {
  HostRoles hosts;
  // Empty when no settings file may be used (then no login can be remembered).
  std::filesystem::path settingsPath;
  std::ostream* out = nullptr;  // results and progress
  std::ostream* err = nullptr;  // what went wrong
  // `out` is a terminal: a progress bar that rewrites its line, and a QR code in colour.
  bool terminal = false;
  // NO_COLOR asks for no colour: the QR code is then drawn in blocks, on a terminal too.
  bool noColour = false;
  // --quiet: a pass prints its summary alone, neither its progress nor a line per item.
  bool quiet = false;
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
  // Desktop notifications; null for none.
  Notifier* notifier = nullptr;
  // Opens the window on its QR code: the login notice's action. May be empty.
  std::function<void()> openLoginWindow;
  // The daily timer's run this process is part of: systemd's invocation id as the unit's
  // environment gives it; empty (or anything but hex digits) outside a unit.
  std::string timerRun;
  // The wall clock the login's health is kept by; empty for the system's.
  std::function<std::chrono::system_clock::time_point()> clock;
  // Set by RunCommand from the command's options, for the command it runs.
  NoticeMode notices = NoticeMode::Off;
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
