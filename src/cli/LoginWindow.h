#pragma once
// Opening the window on its QR code from a terminal command, when the person chose "扫码登陆" on the
// notice of a login the store ended.
//
// Thread contract: any thread; it waits for nothing but the start of a short-lived helper.
#include <filesystem>
#include <string>

namespace ravo::cli {

// How the window is started. Under a systemd unit the window must not be one of the unit's
// processes, which end with it: the user manager is asked to start it on its own through
// `systemd-run --user`. Elsewhere it is started in a session of its own and left running.
struct LoginWindowLaunch {
  std::filesystem::path window;        // the window program
  bool underUnit = false;              // the command runs as a systemd unit's process
  std::string systemdRun = "systemd-run";  // looked up on PATH
};

// True when the window, or the manager's start of it, could be started.
bool OpenLoginWindow(const LoginWindowLaunch& launch);

}  // namespace ravo::cli
