#include "account/LoginFlow.h"

#include <optional>
#include <utility>

#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "records/RecordStores.h"

namespace ravo {

namespace {

void NewCode(StoreSession& session, LoginState& login, const LoginOptions& options, PollStep& step) {
  QrCodeReply code = FetchQrCodeReply(session, login, options.code);
  step.newCode = std::move(code.picture);
  step.codeFailure = std::move(code.failure);
}

// The account's balance, as the panel shows it and as the ledger keeps it.
void ReadBalance(StoreSession& session, AccountView& view) {
  const BeanBalanceReply reply = BeanBalance(session);
  view.beans = reply.Text();
  view.balance = BalanceOf(reply);
}

}  // namespace

std::optional<BalanceSeen> BalanceOf(const BeanBalanceReply& reply) {
  const std::optional<std::int64_t> beans = reply.beans ? DigitsNumber(*reply.beans) : std::nullopt;
  if (!beans) return std::nullopt;
  return BalanceSeen{*beans, DateTimeText(CurrentMoment(), 1, 0)};
}

void RecordBalanceSeen(RecordStores* records, const std::optional<BalanceSeen>& seen) {
  // A failed write is let go: the ledger is a record, and the balance is shown all the same.
  if (records != nullptr && seen) records->RecordBalance(seen->beans, seen->at);
}

QrCodeStart BeginQrLogin(StoreSession& session, const LoginOptions& options) {
  QrCodeStart start;
  const TransportFailure page = FetchLoginPage(session, options.code);
  if (page != TransportFailure::None) {
    start.failure = std::string("the login page: ") + TransportFailureName(page);
    return start;
  }
  QrCodeReply code = FetchQrCodeReply(session, start.login, options.code);
  start.picture = std::move(code.picture);
  start.failure = std::move(code.failure);
  return start;
}

PollStep PollQrLoginStep(StoreSession& session, LoginState login, const std::filesystem::path& settingsFile,
                         const LoginOptions& options) {
  PollStep step;
  step.result = PollQrLogin(session, login);
  switch (step.result) {
    case PollResult::Expired:
      NewCode(session, login, options, step);
      break;
    case PollResult::Confirmed:
      // A refused ticket is no login: the user gets a new code to scan and the poll goes on.
      if (!ValidateTicket(session, login, settingsFile)) {
        step.refused = true;
        NewCode(session, login, options, step);
        break;
      }
      step.account = FetchAccountView(session, options.avatar);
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
  std::optional<AccountInfoReply> info = AccountInfo(session);
  if (!info || info->nickName != account) return std::nullopt;
  AccountView view;
  view.name = std::move(info->name);
  view.avatar = std::move(info->avatar);
  view.nickName = std::move(info->nickName);
  ReadBalance(session, view);
  session.SetLoggedIn();
  return view;
}

AccountView FetchAccountView(StoreSession& session, bool avatar) {
  AccountView view;
  if (avatar) {
    if (std::optional<AccountInfoReply> info = AccountInfo(session)) {
      view.name = std::move(info->name);
      view.avatar = std::move(info->avatar);
      view.nickName = std::move(info->nickName);
    }
  } else {
    AccountReply reply;
    if (CheckSession(session, &reply) == SessionCheck::Known) {
      view.name = std::move(reply.realName);
      view.nickName = std::move(reply.nickName);
    }
  }
  ReadBalance(session, view);
  return view;
}

void SendLogout(StoreSession& session, const std::atomic<bool>* cancel) { Logout(session, cancel); }

}  // namespace ravo
