#include "cli/LoginWindow.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "cli/ChildProcess.h"

namespace ravo::cli {
namespace {

// The window's argument that opens it on a new code rather than on the remembered login.
constexpr char kScanArgument[] = "--scan";

}  // namespace

bool OpenLoginWindow(const LoginWindowLaunch& launch) {
  if (!launch.underUnit)
    return StartChild({launch.window.string(), kScanArgument}, {.quietStdio = true, .ownSession = true}) != 0;
  std::vector<std::string> args = {launch.systemdRun, "--user", "--collect", "--quiet", "--no-block"};
  // The manager's own environment may lack the display the unit was given; what the command has is
  // passed on by name.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (std::getenv(name) != nullptr) args.push_back(std::string("--setenv=") + name);
  }
  args.push_back("--");
  args.push_back(launch.window.string());
  args.push_back(kScanArgument);
  const pid_t pid = StartChild(args, {.quietStdio = true});
  if (pid == 0) return false;
  // --no-block: the manager is only asked, so this returns as soon as it has the request.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ravo::cli
