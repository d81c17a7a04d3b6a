// The terminal commands' program. Linked with the core alone: no window library is loaded.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "cli/Commands.h"
#include "cli/LoginWindow.h"
#include "cli/PictureViewer.h"
#include "cli/QrTerminal.h"
#include "notify/DesktopNotifier.h"
#include "text/PrintableText.h"
#include "settings/SettingsFile.h"

namespace {

ravo::BusyFlag* stopFlag = nullptr;

// One atomic store: safe in a signal handler. The pass stops after the request under way.
void OnStop(int) {
  if (stopFlag != nullptr) stopFlag->RequestStop();
}

// Both descriptors are terminals, and the same one: what one prints lands on the other's line.
bool SameTerminal(int a, int b) {
  struct stat first {}, second {};
  return isatty(a) == 1 && isatty(b) == 1 && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

}  // namespace

namespace {

// The directory of this program, where the window program is too.
std::filesystem::path OwnDirectory() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path(".") : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
  // No core file: one would hold the store session, which is kept nowhere on disk.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // Before anything else: a Ctrl+C or SIGTERM from the first moment on is a stop the command honours,
  // also one that comes before its pass starts. The token is taken first, so no signal can come
  // between the handlers and a token for it to clear.
  static ravo::BusyFlag stop;
  const ravo::BusyFlag::Token stopToken = stop.TryAcquire();
  stopFlag = &stop;
  struct sigaction action = {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::vector<std::string> args(argv + 1, argv + argc);
  const ravo::ConfigLocation location = ravo::DefaultConfigLocation();
  if (!location.problem.empty()) std::cerr << "ravo: " << ravo::PrintableText(location.problem) << "\n";

  ravo::CommandContext context;
  context.settingsPath = location.file;
  context.hosts = ravo::LoadHostRoles(location.file);
  context.out = &std::cout;
  context.err = &std::cerr;
  context.terminal = isatty(STDOUT_FILENO) == 1;
  context.noColour = ravo::NoColourAsked(std::getenv("NO_COLOR"));
  context.errSharesTerminal = context.terminal && SameTerminal(STDOUT_FILENO, STDERR_FILENO);
  context.terminalColumns = [] {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return static_cast<int>(size.ws_col);
    // Output into a pipe has no width of its own; the shell may say the person's.
    const char* columns = std::getenv("COLUMNS");
    const std::string text = columns != nullptr ? columns : "";
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::stoi(text);
  };
  std::unique_ptr<ravo::SessionVault> vault = ravo::KeyringVault();
  context.vault = vault.get();
  context.stop = &stop;
  context.stopToken = stopToken;
  // systemd names each start of a unit; the daily timer's passes and its last step share the name.
  if (const char* run = std::getenv("INVOCATION_ID")) context.timerRun = run;
  // Its pictures go when the command ends, however it ends.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  ravo::PictureViewer viewer("xdg-open", runtime != nullptr && *runtime != '\0' ? runtime : "/tmp");
  context.showPicture = [&viewer](const std::string& png) { return viewer.Show(png); };

  // The desktop's notifier is made only when a command first tells the person something: most
  // commands never do, and they need not connect to the bus.
  const std::unique_ptr<ravo::Notifier> notifier = ravo::MakeDesktopNotifierOnFirstUse();
  context.notifier = notifier.get();
  context.openLoginWindow = [] {
    ravo::cli::LoginWindowLaunch launch;
    launch.window = OwnDirectory() / "ravo-window";
    launch.underUnit = std::getenv("INVOCATION_ID") != nullptr;
    if (!ravo::cli::OpenLoginWindow(launch)) std::cerr << "ravo: 无法打开窗口，请运行 ravo 扫码登陆\n";
  };

  const int code = ravo::RunCommand(args, context);
  std::cout.flush();
  return code;
}
