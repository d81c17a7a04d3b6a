// The terminal commands' program. Linked with the core alone: no window library is loaded.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/Commands.h"
#include "settings/SettingsFile.h"

extern char** environ;

namespace {

ravo::BusyFlag* stopFlag = nullptr;

// One atomic store: safe in a signal handler. The pass stops after the request under way.
void OnStop(int) {
  if (stopFlag != nullptr) stopFlag->RequestStop();
}

// Writes the picture to a file only this user can read and opens it with the desktop's viewer.
void OpenInViewer(const std::string& png) {
  std::string dir = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "/tmp";
  std::string path = dir + "/ravo-qr-XXXXXX.png";
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) return;
  const bool written = write(fd, png.data(), png.size()) == static_cast<ssize_t>(png.size());
  close(fd);
  if (!written) return;
  const char* args[] = {"xdg-open", path.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char**>(args), environ) == 0)
    waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // No core file: one would hold the store session, which is kept nowhere on disk.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  std::vector<std::string> args(argv + 1, argv + argc);
  const ravo::ConfigLocation location = ravo::DefaultConfigLocation();
  if (!location.problem.empty()) std::cerr << "ravo: " << location.problem << "\n";

  ravo::CommandContext context;
  context.settingsPath = location.file;
  context.hosts = ravo::LoadHostRoles(location.file);
  context.out = &std::cout;
  context.err = &std::cerr;
  context.terminal = isatty(STDOUT_FILENO) == 1;
  context.terminalColumns = [] {
    winsize size{};
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? static_cast<int>(size.ws_col) : 0;
  };
  std::unique_ptr<ravo::SessionVault> vault = ravo::KeyringVault();
  context.vault = vault.get();
  ravo::BusyFlag stop;
  stopFlag = &stop;
  context.stop = &stop;
  context.showPicture = OpenInViewer;

  struct sigaction action = {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  const int code = ravo::RunCommand(args, context);
  std::cout.flush();
  return code;
}
