/*
 * Runs the QR login as blocking steps that return their results by value and touch no widget.
 * BeginQrLogin yields a code and its poll state, PollQrLoginStep takes that state and hands back
 * the one for the next call, and ResumeLogin skips the scan when kept cookies still work.
 */
#include "account/LoginFlow.h"

namespace ravo {

QrCodeStart BeginQrLogin(StoreSession& session) {
  FetchLoginPage(session);
  QrCodeStart start;
  start.picture = FetchQrCode(session, start.login);
  return start;
}

PollStep PollQrLoginStep(StoreSession& session, LoginState login, const std::filesystem::path& settingsFile) {
  PollStep step;
  step.result = PollQrLogin(session, login);
  switch (step.result) {
    case kPollExpired:
      // Rewrites the local login, which step.login hands back for the next poll.
      step.newCode = FetchQrCode(session, login);
      break;
    case kPollConfirmed:
      // A refused ticket is no login: the user gets a new code to scan and the poll goes on.
      if (!ValidateTicket(session, login, settingsFile)) {
        step.refused = true;
        step.newCode = FetchQrCode(session, login);
        break;
      }
      step.account = FetchAccountView(session);
      session.SetLoggedIn();
      break;
    default:
      break;
  }
  step.login = std::move(login);
  return step;
}

std::optional<AccountView> ResumeLogin(StoreSession& session, const std::string& account,
                                       const std::string& sessionText) {
  session.Cookies().Merge(sessionText);
  AccountView view;
  // Both tests must pass: cookies that work but belong to another nick name are turned down,
  // though they stay merged in the session.
  if (AccountInfo(session, view.name, view.avatar, &view.nickName) != 1 || view.nickName != account) return std::nullopt;
  BeanBalance(session, view.beans);
  session.SetLoggedIn();
  return view;
}

AccountView FetchAccountView(StoreSession& session) {
  AccountView view;
  AccountInfo(session, view.name, view.avatar, &view.nickName);
  BeanBalance(session, view.beans);
  return view;
}

void SendLogout(StoreSession& session, const std::atomic<bool>* cancel) { Logout(session, cancel); }

}  // namespace ravo
