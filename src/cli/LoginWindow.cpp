#include "cli/LoginWindow.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace ravo::cli {
namespace {

// The window's argument that opens it on a new code rather than on the remembered login.
constexpr char kScanArgument[] = "--scan";

// Starts `args` with stdin and stdout on /dev/null and nothing open beyond stderr; 0 when it could
// not be started.
pid_t Spawn(const std::vector<std::string>& args, bool ownSession) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // In a session of its own, a Ctrl+C in the terminal that started the command does not end the
  // window the person has just asked for.
  if (ownSession) posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
}

}  // namespace

bool OpenLoginWindow(const LoginWindowLaunch& launch) {
  if (!launch.underUnit) return Spawn({launch.window.string(), kScanArgument}, true) != 0;
  std::vector<std::string> args = {launch.systemdRun, "--user", "--collect", "--quiet", "--no-block"};
  // The manager's own environment may lack the display the unit was given; what the command has is
  // passed on by name.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"}) {
    if (std::getenv(name) != nullptr) args.push_back(std::string("--setenv=") + name);
  }
  args.push_back("--");
  args.push_back(launch.window.string());
  args.push_back(kScanArgument);
  const pid_t pid = Spawn(args, false);
  if (pid == 0) return false;
  // --no-block: the manager is only asked, so this returns as soon as it has the request.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ravo::cli
