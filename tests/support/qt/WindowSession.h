#pragma once
// Puts a store session of the test's choosing into a window, as a completed QR login would.
#include <memory>
#include <string>

#include "app/MainWindow.h"
#include "session/StoreSession.h"
#include "support/qt/SpinUntil.h"
#include "ui/AccountPanel.h"

namespace ravo::test {

// The window starts its first login once its event loop runs, with a session of its own; the test's
// session comes after that and ends the one it replaces, as a logout would.
inline std::shared_ptr<StoreSession> UseSession(MainWindow& window, const HostRoles& hosts,
                                                const std::string& cookies = "pt_key=k1", bool loggedIn = true) {
  SpinUntil([&window] { return window.account->LoginGeneration() >= 1; });
  auto session = std::make_shared<StoreSession>(hosts);
  if (!cookies.empty()) session->Cookies().Merge(cookies);
  if (loggedIn) session->SetLoggedIn();
  if (std::shared_ptr<StoreSession> replaced = window.sessions.Get()) replaced->End();
  window.sessions.Set(session);
  return session;
}

}  // namespace ravo::test
