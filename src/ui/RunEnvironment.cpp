/*
 * Supplies the current session and builds each run's outlet, with a shutdown offer only if a
 * ShutdownControl is set.
 */
#include "ui/RunEnvironment.h"

#include "ui/RunChannel.h"
#include "ui/TaskControl.h"

namespace ravo {

std::shared_ptr<StoreSession> RunEnvironment::Session() const { return host->session(); }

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
