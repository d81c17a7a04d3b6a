#pragma once
// What the tabs with runs need from the main window. The main window hands it to each of them once,
// after building them; everything in it outlives the tabs and every run they start.
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QObject;
class QWidget;

namespace ravo {

class BusyFlag;
class RecordStores;
class StoreSession;
struct RunHost;
struct RunOutlet;
struct PassLockPlace;
struct RunTicket;
struct Services;
class ShutdownControl;

struct RunEnvironment {
  Services* services = nullptr;
  // The owner of the runs' message boxes.
  QWidget* messageParent = nullptr;
  // The one flag that lets one run go at a time.
  BusyFlag* busy = nullptr;
  // The channel, the workers, the lifetime and the current session.
  RunHost* host = nullptr;
  // The session check of the start buttons, on a worker: asks the store whether it still knows the
  // session.
  std::function<bool()> checkSession;
  // Window thread, after a refused session check: tells the user "登陆信息已过期，请重新登陆" and
  // logs out (a fresh QR code comes up).
  std::function<void()> sessionRefused;
  // True while "完成任务后自动关机" is checked. Window thread.
  std::function<bool()> shutdownWanted;
  // Calls `changed` on the window thread whenever that box is ticked or cleared, for as long as
  // `context` lives (a run reads the box's state while it goes).
  std::function<void(QObject* context, std::function<void()> changed)> watchShutdownWanted;
  // Arms the automatic shutdown after a run.
  ShutdownControl* shutdown = nullptr;
  // The account's local records; open only while logged in (check ShopStoreOpen/TrialStoreOpen).
  RecordStores* records = nullptr;
  // The nick name the store knows the logged-in account by; "" before a login. Window thread.
  std::function<std::string()> account;

  // The current store session (never null once the window is built).
  std::shared_ptr<StoreSession> Session() const;
  // The pass lock of the logged-in account, beside the settings file (RunDefinition::passLock):
  // one pass at a time per account, whichever window or terminal starts it. nullopt before a
  // login, and without a settings file, when no place of the user's own holds the lock.
  std::optional<PassLockPlace> AccountPassLock() const;
  // Where a run's events go: the channel, the message boxes and their owner, the shutdown offer, and
  // whether the run has been superseded.
  RunOutlet Outlet(const RunTicket& run) const;
};

}  // namespace ravo
