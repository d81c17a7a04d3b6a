#pragma once
// The desktop's own notifications: the notification service that owns
// org.freedesktop.Notifications on the session bus, spoken to over GDBus.
//
// The notifier runs a main context on a thread of its own, where its connection lives and where the
// service's signals arrive: the terminal has no event loop, and the window's must not be needed for
// an action to reach the program. Starting it never waits; the connection is made on that thread.
//
// Silence is part of the contract: with no session bus, nothing is started to make one (no bus is
// launched on the program's behalf); with a bus but no service, Send gives up within about a
// second; neither case prints anything.
//
// Thread contract: Send, SetActionHandler and WaitForAction may be called from any thread; the
// action handler is called on the notifier's thread, only for a notification this notifier sent,
// and only when the signal comes from the connection that owns the service's name at that moment.
// Send waits for the service's answer, within its bound: the window calls it off its own thread,
// and the handler, on the notifier's thread, never calls it. No call into the notifier may outlast
// it; its destructor ends the thread and the connection.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "notify/Notifier.h"

namespace ravo {

// The address of the session bus as the environment names it (DBUS_SESSION_BUS_ADDRESS, else the
// socket `bus` in XDG_RUNTIME_DIR), or nullopt when there is none to use: an address that would have
// a bus launched ("autolaunch:") counts as none.
std::optional<std::string> SessionBusAddress(const char* busAddress, const char* runtimeDir);

// The notification's body as a service that reads markup shows it literally.
std::string NotificationBodyText(std::string_view body);

// A notifier on the session bus of the process's environment, read once here.
std::unique_ptr<Notifier> MakeDesktopNotifier();

// The same, made at its first Send or WaitForAction: most runs of the program never tell the person
// anything, and they need not start a thread or connect to the bus for it. An action handler set
// before then is handed on when it is made.
std::unique_ptr<Notifier> MakeDesktopNotifierOnFirstUse(std::function<std::unique_ptr<Notifier>()> make = MakeDesktopNotifier);

}  // namespace ravo
