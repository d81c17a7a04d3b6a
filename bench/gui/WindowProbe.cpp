#include "gui/WindowProbe.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ravo::bench {
namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace

Probe ProbeProgram(const std::string& program, double idleSeconds, double timeoutSeconds, const std::string& argument) {
  Probe probe;
  // One connection for the whole run: a virtual X server resets when its last client leaves, and a
  // connection made during the reset is refused.
  static xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (int error = xcb_connection_has_error(x)) {
    std::fprintf(stderr, "cannot reach the X display (%d)\n", error);
    return probe;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    close(xcb_get_file_descriptor(x));
    if (argument.empty())
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    else
      execl(program.c_str(), program.c_str(), argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
  pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
  while (probe.secondsToWindow < 0 && std::chrono::steady_clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && probe.secondsToWindow < 0)
        probe.secondsToWindow = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      free(event);
    }
    if (probe.secondsToWindow < 0) poll(&fd, 1, 10);
    int status = 0;
    if (probe.secondsToWindow < 0 && waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "%s ended before showing a window (status %d)\n", program.c_str(), status);
      return probe;
    }
  }
  if (probe.secondsToWindow >= 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    probe.idleRssKiB = ResidentKiB(pid);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return probe;
}

}  // namespace ravo::bench
