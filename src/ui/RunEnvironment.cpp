#include "ui/RunEnvironment.h"

#include "ui/RunChannel.h"
#include "ui/Services.h"
#include "ui/TaskControl.h"

namespace ravo {

std::shared_ptr<StoreSession> RunEnvironment::Session() const { return host->session(); }

std::optional<PassLockPlace> RunEnvironment::AccountPassLock() const {
  const std::string name = account ? account() : std::string();
  if (name.empty() || services == nullptr || services->settingsPath.empty()) return std::nullopt;
  return PassLockPlace{services->settingsPath.parent_path(), name};
}

RunOutlet RunEnvironment::Outlet(const RunTicket& run) const {
  RunOutlet outlet{host->channel, services->messages, messageParent, {}, {}};
  if (ShutdownControl* control = shutdown)
    outlet.offerShutdown = [control] {
      // Any answer other than Cancel counts as agreement.
      return control->Prompt() == MessageAnswer::Cancel ? RunAnswer::Cancel : RunAnswer::Ok;
    };
  return OutletOfRun(std::move(outlet), run);
}

}  // namespace ravo
