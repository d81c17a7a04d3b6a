#pragma once
// Desktop notifications: what the passes and the window tell the person when nobody is watching
// the terminal or the window (a login the store ended, a pass the store paused, what a run brought
// in). The window and the terminal send them through the same seam; tests put a recording one in.
//
// Thread contract: Send and WaitForAction may be called from any thread. The action handler is
// called on a thread of the notifier's own; it must not block.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravo {

// A choice the notification offers; the key "default" is what a click on the notification itself
// chooses.
struct NotifyAction {
  std::string key;
  std::string label;
};

// How much the notification asks for attention; the service may show a critical one until it is
// closed.
enum class NotifyUrgency : unsigned char { Low = 0, Normal = 1, Critical = 2 };

struct Notification {
  std::string summary;
  // Plain text; never markup.
  std::string body;
  std::vector<NotifyAction> actions;
  // How long the service shows it, in milliseconds: -1 the service's default, 0 until closed.
  std::int32_t expireMs = -1;
  NotifyUrgency urgency = NotifyUrgency::Normal;
};

// What came of a Send: `shown` false when there is no notification service or it refused, which
// the program passes over in silence.
struct NotifySent {
  bool shown = false;
  std::uint32_t id = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Returns within a short bound (about a second) also when no service answers.
  virtual NotifySent Send(const Notification& notification) = 0;
  // Called with a notification's id and the key of the action the person chose, for a
  // notification this notifier sent. Set it before the first Send.
  using ActionHandler = std::function<void(std::uint32_t id, const std::string& key)>;
  virtual void SetActionHandler(ActionHandler handler) = 0;
  // Waits until notification `id` is closed or one of its actions is chosen, at most `bound`: the
  // key chosen, or nullopt when it closed, timed out, or there is nothing to wait for.
  virtual std::optional<std::string> WaitForAction(std::uint32_t id, std::chrono::milliseconds bound) = 0;
};

}  // namespace ravo
