#include "cli/StoredLogin.h"

#include <optional>
#include <ostream>
#include <thread>

#include "records/RecordStores.h"
#include "text/PrintableText.h"

namespace ravo::cli {
namespace {

constexpr char kStoreSilentMessage[] = "京东没有应答，无法确认登陆，请稍后再试";

// The login notice's action, waited for up to kLoginActionWait in short slices, so that a signal
// (Ctrl+C, the unit being stopped) ends the wait within a second. A slice that returns early says
// the notice was closed, or that there is nothing to wait for.
std::optional<std::string> WaitForLoginAction(CommandContext& context, std::uint32_t id) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::milliseconds kSlice{1000};
  // A pass that ended on its login has stopped through the same flag; the wait watches a token of
  // its own then, which only a signal from now on clears.
  BusyFlag* flag = context.stop;
  BusyFlag::Token token = 0;
  bool taken = false;
  if (flag != nullptr) {
    if (flag->StillOwns(context.stopToken)) {
      token = context.stopToken;
    } else {
      token = flag->TryAcquire();
      taken = token != 0;
    }
  }
  std::optional<std::string> key;
  const Clock::time_point end = Clock::now() + kLoginActionWait;
  for (;;) {
    if (token != 0 && !flag->StillOwns(token)) break;
    const Clock::time_point start = Clock::now();
    if (start >= end) break;
    const auto slice = std::min<Clock::duration>(kSlice, end - start);
    key = context.notifier->WaitForAction(id, std::chrono::duration_cast<std::chrono::milliseconds>(slice));
    if (key || Clock::now() - start < slice - std::chrono::milliseconds(100)) break;
  }
  if (taken) flag->ReleaseIfOwned(token);
  return key;
}

void RemindLoginEnded(CommandContext& context, const std::string& account) {
  if (context.notices == NoticeMode::Off || context.notifier == nullptr) return;
  if (!LoadNoticeSwitches(context.settingsPath).loginEnded) return;
  if (!ClaimLoginReminder(context.settingsPath, RememberedAccountKey(account), Now(context))) return;
  const NotifySent sent = context.notifier->Send(LoginEndedNotice(account));
  if (!sent.shown) return;
  if (WaitForLoginAction(context, sent.id) == kLoginActionKey && context.openLoginWindow) context.openLoginWindow();
}

}  // namespace

void RecordBalanceOfLogin(const CommandContext& context, const std::string& account,
                          const std::optional<BalanceSeen>& seen) {
  if (!seen || context.settingsPath.empty() || account.empty()) return;
  RecordStores records;
  if (records.Open(context.settingsPath.parent_path() / kRecordsFileName, account).status !=
      RecordStores::OpenStatus::Failed)
    RecordBalanceSeen(&records, seen);
}

std::chrono::sys_seconds Now(const CommandContext& context) {
  return std::chrono::floor<std::chrono::seconds>(context.clock ? context.clock() : std::chrono::system_clock::now());
}

std::string OneLine(std::string_view name) { return PrintableText(name, LineFeeds::Fold); }

int Expired(CommandContext& context, const std::string& account) {
  *context.err << "ravo: 账号 " << OneLine(account) << " 的登陆已失效，请运行 ravo login\n";
  NoteLoginEnded(context.settingsPath, RememberedAccountKey(account), Now(context));
  RemindLoginEnded(context, account);
  return kExitLoginNeeded;
}

std::shared_ptr<StoreSession> SessionOfLogin(CommandContext& context, std::optional<RememberedAccount> remembered,
                                             bool check, RememberedAccount& account, AccountView* view, int& code,
                                             StoredLoginState* state) {
  StoredLoginState found = StoredLoginState::None;
  if (state == nullptr) state = &found;
  *state = StoredLoginState::None;
  if (!remembered) {
    *context.err << "ravo: 还没有登陆，请先运行 ravo login\n";
    code = kExitLoginNeeded;
    return nullptr;
  }
  account = std::move(*remembered);
  std::string text;
  const KeyringOutcome loaded = context.vault->Load(account.key, text);
  if (loaded.status == KeyringStatus::NotFound) {
    *context.err << "ravo: 密钥环中没有账号 " << OneLine(account.nickName) << " 的登陆，请运行 ravo login\n";
    *state = StoredLoginState::Missing;
    code = kExitLoginNeeded;
    return nullptr;
  }
  if (!loaded.ok()) {
    *context.err << "ravo: " << KeyringMessage(loaded) << "\n";
    *state = StoredLoginState::Unchecked;
    code = kExitFailed;
    return nullptr;
  }
  auto session = std::make_shared<StoreSession>(context.hosts);
  session->Cookies().Merge(std::move(text));
  if (check) {
    AccountReply reply;
    const SessionCheck known = CheckSession(*session, &reply);
    if (known == SessionCheck::NoAnswer) {
      *context.err << "ravo: " << kStoreSilentMessage << "\n";
      *state = StoredLoginState::Unchecked;
      code = kExitFailed;
      return nullptr;
    }
    if (known == SessionCheck::Unknown) {
      *state = StoredLoginState::Ended;
      code = Expired(context, account.nickName);
      return nullptr;
    }
    NoteLoginConfirmed(context.settingsPath, RememberedAccountKey(account.nickName), Now(context));
    if (view != nullptr) {
      view->name = std::move(reply.realName);
      view->nickName = std::move(reply.nickName);
      const BeanBalanceReply balance = BeanBalance(*session);
      view->beans = balance.Text();
      view->balance = BalanceOf(balance);
      RecordBalanceOfLogin(context, account.nickName, view->balance);
    }
  }
  session->SetLoggedIn();
  *state = StoredLoginState::Known;
  code = kExitDone;
  return session;
}

PassHealth PassEnded(CommandContext& context, const std::string& account, PassKind kind, PassHealth pass,
                     const std::optional<PausedPass>& paused) {
  if (account.empty()) return pass;
  if (paused) pass.result = PassResult::Throttled;
  if (context.notices == NoticeMode::TimerRun) pass.run = context.timerRun;
  NotePass(context.settingsPath, RememberedAccountKey(account), kind, pass);
  if (context.notices == NoticeMode::Off || context.notifier == nullptr) return pass;
  if (paused && LoadNoticeSwitches(context.settingsPath).throttled)
    context.notifier->Send(PausedPassNotice(*paused, Now(context)));
  return pass;
}

}  // namespace ravo::cli
