#pragma once
// What the tabs with worker runs need from the main window. The main window hands it to each of
// them once, after building them; everything in it outlives the tabs.
#include <functional>

class QWidget;

namespace ravo {

class RecordStores;
struct Services;
class ShutdownControl;

struct RunEnvironment {
  Services* services = nullptr;
  // The owner of the runs' message boxes.
  QWidget* messageParent = nullptr;
  // The session check of the start buttons, on the window thread: asks the store whether it still
  // knows the session. When it does not, tells the user "登陆信息已过期，请重新登陆", logs out (a
  // fresh QR code comes up) and returns false.
  std::function<bool()> checkSession;
  // True while "完成任务后自动关机" is checked. Window thread.
  std::function<bool()> shutdownWanted;
  // Arms the automatic shutdown after a run.
  ShutdownControl* shutdown = nullptr;
  // The account's local records; open only while logged in (check ShopStoreOpen/TrialStoreOpen).
  RecordStores* records = nullptr;
};

}  // namespace ravo
