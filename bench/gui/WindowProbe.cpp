#include "gui/WindowProbe.h"

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ravo::bench {
namespace {

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// The pixels of one window that have been drawn since it was mapped, in root coordinates.
class Coverage {
 public:
  Coverage(int x, int y, int width, int height)
      : x_(x), y_(y), width_(width), height_(height), drawn_(static_cast<size_t>(width) * height, false),
        left_(static_cast<long>(width) * height) {}

  // Returns true once every pixel has been drawn.
  bool Add(int x, int y, int width, int height) {
    const int left = std::max(x, x_), right = std::min(x + width, x_ + width_);
    const int top = std::max(y, y_), bottom = std::min(y + height, y_ + height_);
    for (int row = top; row < bottom; ++row)
      for (int column = left; column < right; ++column) {
        auto pixel = drawn_.begin() + static_cast<long>(row - y_) * width_ + (column - x_);
        if (!*pixel) {
          *pixel = true;
          --left_;
        }
      }
    return left_ == 0;
  }

 private:
  int x_, y_, width_, height_;
  std::vector<bool> drawn_;
  long left_;
};

struct Display {
  xcb_connection_t* x = nullptr;
  xcb_window_t root = 0;
  uint8_t firstDamageEvent = 0;
  bool ready = false;
};

// One connection for the whole run: a virtual X server resets when its last client leaves, and a
// connection made during the reset is refused. Drawing is watched on the root window, which sees
// what is drawn into every window on the screen: a watch set on the program's window itself would be
// made only after the window appeared, racing the program's first paint.
Display& Screen() {
  static Display display = [] {
    Display d;
    d.x = xcb_connect(nullptr, nullptr);
    if (int error = xcb_connection_has_error(d.x)) {
      std::fprintf(stderr, "cannot reach the X display (%d)\n", error);
      return d;
    }
    d.root = xcb_setup_roots_iterator(xcb_get_setup(d.x)).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(d.x, &xcb_damage_id);
    if (!damage || !damage->present) {
      std::fprintf(stderr, "the X display has no DAMAGE extension\n");
      return d;
    }
    d.firstDamageEvent = damage->first_event;
    free(xcb_damage_query_version_reply(d.x, xcb_damage_query_version(d.x, 1, 1), nullptr));
    uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.x, d.root, XCB_CW_EVENT_MASK, &mask);
    xcb_damage_create(d.x, xcb_generate_id(d.x), d.root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    xcb_flush(d.x);
    d.ready = true;
    return d;
  }();
  return display;
}

}  // namespace

Probe ProbeProgram(const std::string& program, double idleSeconds, double timeoutSeconds, const std::string& argument) {
  Probe probe;
  Display& display = Screen();
  if (!display.ready) return probe;
  xcb_connection_t* x = display.x;
  // What the previous program's window left behind is not this one's.
  while (xcb_generic_event_t* event = xcb_poll_for_event(x)) free(event);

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
  auto since = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  auto deadline = start + std::chrono::duration<double>(timeoutSeconds);
  // Where each top-level window was made; the first one mapped is the program's window.
  struct Made {
    xcb_window_t window;
    int x, y, width, height;
  };
  std::vector<Made> made;
  std::unique_ptr<Coverage> coverage;
  pollfd fd{xcb_get_file_descriptor(x), POLLIN, 0};
  while (probe.secondsToPaint < 0 && std::chrono::steady_clock::now() < deadline) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_CREATE_NOTIFY) {
        auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
        made.push_back({created->window, created->x, created->y, created->width, created->height});
      } else if (type == XCB_CONFIGURE_NOTIFY && !coverage) {
        auto* moved = reinterpret_cast<xcb_configure_notify_event_t*>(event);
        for (Made& m : made)
          if (m.window == moved->window) m = {m.window, moved->x, moved->y, moved->width, moved->height};
      } else if (type == XCB_MAP_NOTIFY && !coverage) {
        auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
        for (const Made& m : made)
          if (m.window == mapped->window) {
            probe.secondsToWindow = since();
            coverage = std::make_unique<Coverage>(m.x, m.y, m.width, m.height);
          }
      } else if (type == display.firstDamageEvent + XCB_DAMAGE_NOTIFY && coverage) {
        const xcb_rectangle_t& area = reinterpret_cast<xcb_damage_notify_event_t*>(event)->area;
        if (coverage->Add(area.x, area.y, area.width, area.height) && probe.secondsToPaint < 0)
          probe.secondsToPaint = since();
      }
      free(event);
    }
    if (probe.secondsToPaint < 0) poll(&fd, 1, 10);
    int status = 0;
    if (probe.secondsToPaint < 0 && waitpid(pid, &status, WNOHANG) == pid) {
      std::fprintf(stderr, "%s ended before painting a window (status %d)\n", program.c_str(), status);
      return probe;
    }
  }
  if (probe.secondsToPaint >= 0) {
    std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    probe.idleRssKiB = ResidentKiB(pid);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return probe;
}

}  // namespace ravo::bench
