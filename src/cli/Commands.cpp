#include "cli/Commands.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "account/AccountApi.h"
#include "account/LoginFlow.h"
#include "cli/Arguments.h"
#include "cli/CommandNames.h"
#include "cli/History.h"
#include "cli/Passes.h"
#include "cli/PrintableStream.h"
#include "cli/QrTerminal.h"
#include "cli/StoredLogin.h"
#include "cli/Unfollow.h"
#include "notify/Notices.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"

namespace ravo {
namespace {

using JsonValue = nlohmann::ordered_json;

using cli::IsHelp;
using cli::kAccountsUsage;
using cli::kLoginUsage;
using cli::kLogoutUsage;
using cli::kRunUsage;
using cli::kStatusUsage;
using cli::kSummaryUsage;
using cli::kUsage;
using cli::kVersion;
using cli::OneLine;
using cli::Now;
using cli::SessionOfLogin;
using cli::StopWatch;
using cli::StoredLoginState;

// Returns the exit code, so that a parser can report the problem and leave in one statement.
int Usage(CommandContext& context, const std::string& problem) {
  *context.err << "ravo: " << problem << "（ravo --help 查看用法）\n";
  return kExitUsage;
}

// Waits up to `period`, returning early (false) once the command is to stop.
bool Wait(const StopWatch& watch, std::chrono::milliseconds period) {
  const auto end = std::chrono::steady_clock::now() + period;
  // Sleeps in slices of at most 50 ms, so a stop is noticed quickly even in a long period: 2000 ms
  // takes about 40 slices. A period of zero skips the loop and just tests for the stop.
  while (std::chrono::steady_clock::now() < end) {
    if (watch.Stopped()) return false;
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50), period));
  }
  return !watch.Stopped();
}

void ShowCode(CommandContext& context, const std::string& picture) {
  if (const std::optional<QrModules> code = ReadQrPicture(picture)) {
    WriteControls(*context.out, QrToTerminal(*code, context.terminal && !context.noColour));
    *context.out << "请用京东 App 扫描二维码登陆\n" << std::flush;
    return;
  }
  if (context.showPicture && !picture.empty()) {
    if (context.showPicture(picture)) {
      *context.out << "二维码已在看图程序中打开，请用京东 App 扫描登陆\n" << std::flush;
      return;
    }
    *context.out << "无法打开看图程序，";
  }
  *context.out << "二维码无法显示\n" << std::flush;
}

// Ends every login the keyring keeps for an account the settings no longer name (at the store where
// its session can be read, then in the keyring): a session nobody can reach any more must not stay
// valid at the store or readable in the keyring. The items are listed before the names are read: a
// login that goes on meanwhile names its account before it keeps its item, so its item is never
// taken for a forgotten one.
void EndForgottenLogins(CommandContext& context) {
  std::vector<std::string> keys;
  if (!context.vault->List(keys).ok()) return;
  const std::vector<RememberedAccount> remembered = LoadRememberedAccounts(context.settingsPath);
  for (const std::string& key : keys) {
    if (std::any_of(remembered.begin(), remembered.end(), [&](const RememberedAccount& a) { return a.key == key; }))
      continue;
    std::string text;
    if (context.vault->Load(key, text).ok()) {
      auto old = std::make_shared<StoreSession>(context.hosts);
      old->Cookies().Merge(std::move(text));
      Logout(*old);
    }
    if (const KeyringOutcome deleted = context.vault->Delete(key); !deleted.ok())
      *context.err << "ravo: 之前的登陆未能从密钥环删除：" << KeyringMessage(deleted) << "\n";
    else
      ForgetLoginHealth(context.settingsPath, key);
  }
}

// Keeps the new login beside the accounts already remembered: its name in the settings file, then
// its item in the keyring (a renewal replaces the account's item). On a failure the new session is
// ended at the store, as nobody could use it, and a new account is not left named.
int KeepLogin(CommandContext& context, StoreSession& session, const AccountView& account) {
  const std::string key = RememberedAccountKey(account.nickName);
  const RememberOutcome listed = AddRememberedAccount(context.settingsPath, account.nickName);
  if (listed == RememberOutcome::Failed) {
    *context.err << "ravo: 无法写入设置文件，登陆未保存\n";
    Logout(session);
    return kExitFailed;
  }
  const KeyringOutcome stored = context.vault->Store(key, account.nickName, session.Cookies().Text());
  if (!stored.ok()) {
    *context.err << "ravo: " << KeyringMessage(stored) << "\n";
    if (listed == RememberOutcome::Added) ForgetRememberedAccount(context.settingsPath, key);
    Logout(session);
    return kExitFailed;
  }
  NoteLoginMade(context.settingsPath, key, Now(context));
  EndForgottenLogins(context);
  *context.out << (listed == RememberOutcome::Renewed ? "已重新登陆：" : "已登陆：") << OneLine(account.name) << "（"
               << OneLine(account.nickName) << "）\n";
  return kExitDone;
}

int LoginCommand(CommandContext& context) {
  if (context.settingsPath.empty()) {
    *context.err << "ravo: 没有可用的设置文件，无法记住登陆\n";
    return kExitFailed;
  }
  // Asked before the code is shown: a scan whose login cannot be kept is wasted on the person.
  if (const KeyringOutcome usable = context.vault->Check(); !usable.ok()) {
    *context.err << "ravo: " << KeyringMessage(usable) << "\n";
    return kExitFailed;
  }
  StopWatch watch(context);
  auto session = std::make_shared<StoreSession>(context.hosts);
  QrCodeStart start = BeginQrLogin(*session);
  if (start.picture.empty()) {
    *context.err << "ravo: 无法取得二维码，请检查网络\n";
    return kExitFailed;
  }
  ShowCode(context, start.picture);
  LoginState login = std::move(start.login);
  int codes = 1;
  // Only a change to awaiting the confirmation is told; a new code starts that over.
  PollResult lastResult = PollResult::Other;
  while (Wait(watch, context.pollPeriod)) {
    PollStep step = PollQrLoginStep(*session, std::move(login), context.settingsPath);
    login = std::move(step.login);
    if (step.account) {
      if (step.account->nickName.empty()) {
        *context.err << "ravo: 京东没有说明登陆的是哪个账号\n";
        Logout(*session);
        return kExitFailed;
      }
      cli::RecordBalanceOfLogin(context, step.account->nickName, step.account->balance);
      return KeepLogin(context, *session, *step.account);
    }
    if (step.newCode) {
      if (++codes > context.maxCodes) {
        *context.err << "ravo: 二维码多次过期，未登陆\n";
        return kExitFailed;
      }
      *context.out << (step.refused ? "登陆失败，请重新扫码\n" : "二维码已过期，请扫描新的二维码\n");
      ShowCode(context, *step.newCode);
      lastResult = PollResult::Other;
      continue;
    }
    if (step.result == PollResult::AwaitingConfirm && lastResult != PollResult::AwaitingConfirm)
      *context.out << "已扫码，请在手机上确认登陆\n" << std::flush;
    lastResult = step.result;
  }
  *context.err << "ravo: 已中止，未登陆\n";
  return kExitFailed;
}

const char* LoginStateName(StoredLoginState state) {
  switch (state) {
    case StoredLoginState::Known:
      return "valid";
    case StoredLoginState::Ended:
      return "ended";
    case StoredLoginState::Missing:
      return "missing";
    case StoredLoginState::Unchecked:
    case StoredLoginState::None:
      break;
  }
  return "unchecked";
}

// A kept time as the person's clock showed it; the offset is for the JSON.
std::string ShownTime(const std::optional<std::chrono::sys_seconds>& at) {
  if (!at) return "没有记录";
  std::string text = HealthTimeText(*at);
  if (text.size() > 19) {
    text[10] = ' ';
    text.resize(19);
  }
  return text;
}

constexpr const char* kPassLabels[kPassKindCount] = {"最近签到", "最近领取礼包", "最近申请试用"};

// What the file keeps of a login, below its first line.
void PrintHealthLines(std::ostream& out, const LoginHealth& health) {
  out << "  登陆于：" << ShownTime(health.made) << "\n";
  out << "  京东最近确认：" << ShownTime(health.confirmed) << "\n";
  if (health.ended) out << "  发现失效：" << ShownTime(health.ended) << "\n";
  if (health.reminded) out << "  最近提醒：" << ShownTime(health.reminded) << "\n";
  for (size_t kind = 0; kind < kPassKindCount; ++kind) {
    const std::optional<PassHealth>& pass = health.passes[kind];
    out << "  " << kPassLabels[kind] << "：";
    if (pass) out << ShownTime(pass->at) << "，" << PassLine(static_cast<PassKind>(kind), *pass) << "\n";
    else out << "没有记录\n";
  }
}

void PrintStatusText(CommandContext& context, const RememberedAccount& account, StoredLoginState state,
                     const AccountView& view, const LoginHealth& health) {
  std::ostream& out = *context.out;
  switch (state) {
    case StoredLoginState::Known:
      out << "登陆有效：" << OneLine(view.name) << "（" << OneLine(account.nickName) << "），京豆 " << OneLine(view.beans)
          << "\n";
      break;
    case StoredLoginState::Ended:
      out << "账号 " << OneLine(account.nickName) << "：登陆已失效\n";
      break;
    case StoredLoginState::Missing:
      out << "账号 " << OneLine(account.nickName) << "：密钥环中没有登陆\n";
      break;
    case StoredLoginState::Unchecked:
    case StoredLoginState::None:
      out << "账号 " << OneLine(account.nickName) << "：无法确认登陆\n";
      break;
  }
  PrintHealthLines(out, health);
}

JsonValue TimeJson(const std::optional<std::chrono::sys_seconds>& at) {
  return at ? JsonValue(HealthTimeText(*at)) : JsonValue(nullptr);
}

JsonValue AccountJson(const RememberedAccount& account, StoredLoginState state, const AccountView& view,
                      const LoginHealth& health) {
  JsonValue entry = JsonValue::object();
  entry["account"] = account.nickName;
  entry["key"] = account.key;
  entry["login"] = LoginStateName(state);
  entry["name"] = state == StoredLoginState::Known ? JsonValue(view.name) : JsonValue(nullptr);
  entry["beans"] = state == StoredLoginState::Known ? JsonValue(view.beans) : JsonValue(nullptr);
  entry["made"] = TimeJson(health.made);
  entry["confirmed"] = TimeJson(health.confirmed);
  entry["ended"] = TimeJson(health.ended);
  entry["reminded"] = TimeJson(health.reminded);
  JsonValue passes = JsonValue::object();
  for (size_t kind = 0; kind < kPassKindCount; ++kind) {
    const std::optional<PassHealth>& pass = health.passes[kind];
    JsonValue& slot = passes[PassKindName(static_cast<PassKind>(kind))];
    if (!pass) {
      slot = nullptr;
      continue;
    }
    slot = {{"at", HealthTimeText(pass->at)}, {"result", PassResultName(pass->result)}, {"done", pass->done},
            {"total", pass->total},           {"gained", pass->gained},                  {"beans", pass->beans},
            {"failed", pass->failed}};
    if (!pass->run.empty()) slot["run"] = pass->run;
  }
  entry["passes"] = std::move(passes);
  return entry;
}

struct AccountStatus {
  RememberedAccount account;
  StoredLoginState state = StoredLoginState::None;
  AccountView view;
  LoginHealth health;
};

void PrintAccounts(CommandContext& context, const std::vector<AccountStatus>& accounts, bool json) {
  if (json) {
    JsonValue all = {{"accounts", JsonValue::array()}};
    for (const AccountStatus& a : accounts) all["accounts"].push_back(AccountJson(a.account, a.state, a.view, a.health));
    *context.out << all.dump(-1, ' ', false, JsonValue::error_handler_t::replace) << "\n";
    return;
  }
  for (const AccountStatus& a : accounts) PrintStatusText(context, a.account, a.state, a.view, a.health);
}

// Every remembered login as the store sees it now, and its health: one block per account, or one
// JSON object for scripts. The exit code is that of a pass over them all: 0 when every login is
// valid, 2 when any needs a new one and the others are valid, 1 when one could not be checked.
int StatusCommand(CommandContext& context, bool json) {
  std::vector<AccountStatus> accounts;
  std::vector<int> codes;
  const std::vector<RememberedAccount> remembered =
      context.settingsPath.empty() ? std::vector<RememberedAccount>() : LoadRememberedAccounts(context.settingsPath);
  if (remembered.empty()) {
    RememberedAccount none;
    int code = kExitDone;
    SessionOfLogin(context, std::nullopt, true, none, nullptr, code);
    codes.push_back(code);
  }
  for (const RememberedAccount& kept : remembered) {
    AccountStatus status;
    int code = kExitDone;
    SessionOfLogin(context, kept, true, status.account, &status.view, code, &status.state);
    codes.push_back(code);
    status.health = LoadLoginHealth(context.settingsPath, RememberedAccountKey(status.account.nickName));
    accounts.push_back(std::move(status));
  }
  PrintAccounts(context, accounts, json);
  return cli::CombinedExitCode(codes);
}

// The remembered accounts and what the file keeps of their health, without asking the keyring or
// the store: quick enough for a shell's completion. A login counts as ended once a check found it
// so, and as unchecked otherwise. 0 when any account is remembered, 2 when none is.
int AccountsCommand(CommandContext& context, bool json) {
  std::vector<AccountStatus> accounts;
  if (!context.settingsPath.empty())
    for (RememberedAccount& kept : LoadRememberedAccounts(context.settingsPath)) {
      AccountStatus status;
      status.health = LoadLoginHealth(context.settingsPath, RememberedAccountKey(kept.nickName));
      status.state = status.health.ended ? StoredLoginState::Ended : StoredLoginState::Unchecked;
      status.account = std::move(kept);
      accounts.push_back(std::move(status));
    }
  if (json) {
    PrintAccounts(context, accounts, true);
  } else {
    for (const AccountStatus& a : accounts) {
      *context.out << "账号 " << OneLine(a.account.nickName) << (a.health.ended ? "：登陆已失效" : "") << "\n";
      PrintHealthLines(*context.out, a.health);
    }
  }
  if (!accounts.empty()) return kExitDone;
  *context.err << "ravo: 还没有登陆，请先运行 ravo login\n";
  return kExitLoginNeeded;
}

// A run id is systemd's invocation id: hex digits. Anything else in the environment names no run.
bool IsTimerRun(const std::string& run) {
  return !run.empty() && run.size() <= 64 && run.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The daily timer's last step: one notification for the passes of its run, every account's, and
// their lines in the journal.
int SummaryCommand(CommandContext& context) {
  if (!IsTimerRun(context.timerRun)) {
    *context.err << "ravo: summary 只在每日任务中运行\n";
    return kExitUsage;
  }
  // Every remembered account's passes of the run, one line each.
  std::vector<AccountRun> runs;
  for (const RememberedAccount& account : LoadRememberedAccounts(context.settingsPath)) {
    runs.push_back(PassesOfRun(account.nickName, LoadLoginHealth(context.settingsPath, RememberedAccountKey(account.nickName)),
                               context.timerRun));
    // The day's beans are the gifts' (a sign-in's yield is only words): told after a gift pass.
    const auto& passes = runs.back().passes;
    if (std::any_of(passes.begin(), passes.end(), [](const auto& pass) { return pass.first == PassKind::Gifts; }))
      runs.back().day = cli::AccountLedgerDay(context, account.nickName);
  }
  const std::optional<Notification> summary = RunSummaryNotice(runs);
  if (!summary) return kExitDone;
  *context.out << summary->summary << "\n" << summary->body << "\n";
  if (context.notifier != nullptr && LoadNoticeSwitches(context.settingsPath).summary) context.notifier->Send(*summary);
  return kExitDone;
}

// Ends one remembered login: at the store, in the keyring, its health and its name. A login whose
// item is gone is only forgotten; one the keyring cannot delete now stays remembered, so that a later
// logout, once the keyring can be changed, deletes the item.
int LogoutAccount(CommandContext& context, const RememberedAccount& kept) {
  RememberedAccount account;
  int code = kExitDone;
  std::shared_ptr<StoreSession> session = SessionOfLogin(context, kept, false, account, nullptr, code);
  if (!session) {
    if (code != kExitLoginNeeded) return code;  // the keyring said why; the login stays remembered
    ForgetRememberedAccount(context.settingsPath, account.key);
    ForgetLoginHealth(context.settingsPath, RememberedAccountKey(account.nickName));
    return kExitDone;
  }
  Logout(*session);
  const KeyringOutcome deleted = context.vault->Delete(account.key);
  if (!deleted.ok()) {
    *context.err << "ravo: " << KeyringMessage(deleted) << "，登陆仍保存在密钥环中\n";
    return kExitFailed;
  }
  ForgetRememberedAccount(context.settingsPath, account.key);
  ForgetLoginHealth(context.settingsPath, RememberedAccountKey(account.nickName));
  *context.out << "已退出登陆：" << OneLine(account.nickName) << "\n";
  return kExitDone;
}

// `ravo logout` ends the one remembered login, `ravo logout NAME` that account's, and
// `ravo logout --all` every one, with any the keyring still keeps for a forgotten account.
int LogoutCommand(CommandContext& context, const std::vector<std::string>& args) {
  if (args.size() > 1) return Usage(context, "logout 只带一个账号名或 --all");
  const std::vector<RememberedAccount> remembered =
      context.settingsPath.empty() ? std::vector<RememberedAccount>() : LoadRememberedAccounts(context.settingsPath);
  if (!args.empty() && args[0] == "--all") {
    int code = kExitDone;
    for (const RememberedAccount& account : remembered)
      if (LogoutAccount(context, account) != kExitDone) code = kExitFailed;
    if (code == kExitDone) EndForgottenLogins(context);
    return code;
  }
  if (!args.empty()) {
    const std::optional<RememberedAccount> named = FindRememberedAccount(context.settingsPath, args[0]);
    if (!named) {
      *context.err << "ravo: 没有记住账号 " << OneLine(args[0]) << "（ravo accounts 列出记住的账号）\n";
      return kExitUsage;
    }
    return LogoutAccount(context, *named);
  }
  if (remembered.size() > 1)
    return Usage(context, "记住了 " + std::to_string(remembered.size()) + " 个账号，logout 需要账号名或 --all");
  if (remembered.empty()) {
    // Nothing kept to end.
    RememberedAccount none;
    int code = kExitDone;
    SessionOfLogin(context, std::nullopt, false, none, nullptr, code);
    return kExitDone;
  }
  return LogoutAccount(context, remembered.front());
}

int RunSubcommand(CommandContext& context, const std::vector<std::string>& args) {
  if (args.empty()) return Usage(context, "run 需要说明做什么：signin、gifts 或 trials");
  for (const std::string& arg : args)
    if (IsHelp(arg)) {
      *context.out << kRunUsage;
      return kExitDone;
    }
  // How the pass tells the person, read wherever it stands after the pass's kind.
  // So is the account it is for.
  std::vector<std::string> rest;
  bool notify = false, timer = false;
  cli::AccountChoice account;
  for (auto arg = args.begin() + 1; arg != args.end(); ++arg) {
    if (*arg == "--notify") {
      notify = true;
    } else if (*arg == "--timer") {
      timer = true;
    } else if (*arg == "--quiet") {
      context.quiet = true;
    } else if (*arg == "--account") {
      if (account || arg + 1 == args.end() || arg[1].empty())
        return Usage(context, account ? "--account 只能给出一次" : "--account 需要一个账号名");
      account = *++arg;
    } else {
      rest.push_back(*arg);
    }
  }
  // A pass of the timer's run needs the run's id, or the run's last step could not find it: without
  // one it sends its own summary, as --notify does.
  if (timer) context.notices = IsTimerRun(context.timerRun) ? NoticeMode::TimerRun : NoticeMode::Pass;
  else if (notify) context.notices = NoticeMode::Pass;
  if (args[0] == "signin") {
    const cli::ArgumentsRead<std::string> read = cli::ReadSignInArguments(rest);
    return read.options ? cli::RunSignIn(context, *read.options, account) : Usage(context, read.problem);
  }
  if (args[0] == "gifts") {
    const cli::ArgumentsRead<cli::GiftArguments> read = cli::ReadGiftArguments(rest);
    return read.options ? cli::RunGifts(context, *read.options, account) : Usage(context, read.problem);
  }
  if (args[0] == "trials") {
    const cli::ArgumentsRead<cli::TrialArguments> read = cli::ReadTrialArguments(rest);
    return read.options ? cli::RunTrials(context, *read.options, account) : Usage(context, read.problem);
  }
  return Usage(context, "未知的 run 命令 " + args[0]);
}

// The command's output streams, for as long as it runs: printable ones over those it was given.
class PrintableOutput {
 public:
  explicit PrintableOutput(CommandContext& context)
      : context_(context), out_(context.out), err_(context.err), printableOut_(*out_), printableErr_(*err_) {
    context.out = &printableOut_;
    context.err = &printableErr_;
  }
  ~PrintableOutput() {
    printableOut_.flush();
    printableErr_.flush();
    context_.out = out_;
    context_.err = err_;
  }
  PrintableOutput(const PrintableOutput&) = delete;
  PrintableOutput& operator=(const PrintableOutput&) = delete;

 private:
  CommandContext& context_;
  std::ostream* out_;
  std::ostream* err_;
  PrintableStream printableOut_;
  PrintableStream printableErr_;
};

int RunAnyCommand(const std::vector<std::string>& args, CommandContext& context) {
  if (args.empty() || IsHelp(args[0]) || args[0] == "help") {
    *context.out << kUsage;
    return args.empty() ? kExitUsage : kExitDone;
  }
  if (args[0] == "--version") {
    *context.out << kVersion;
    return kExitDone;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  static const std::map<std::string, const char*> kHelp = {
      {"login", kLoginUsage},   {"logout", kLogoutUsage},   {"status", kStatusUsage},
      {"summary", kSummaryUsage}, {"accounts", kAccountsUsage}};
  if (auto help = kHelp.find(args[0]); help != kHelp.end()) {
    if (rest.size() == 1 && IsHelp(rest[0])) {
      *context.out << help->second;
      return kExitDone;
    }
    if (args[0] == "logout") {
      if (!rest.empty() && rest[0] != "--all" && rest[0].rfind("-", 0) == 0) return Usage(context, "未知选项 " + rest[0]);
      return LogoutCommand(context, rest);
    }
    const bool listing = args[0] == "status" || args[0] == "accounts";
    const bool json = listing && rest.size() == 1 && rest[0] == "--json";
    if (!rest.empty() && !json) return Usage(context, args[0] + (listing ? " 只带 --json" : " 不带参数"));
    if (args[0] == "login") return LoginCommand(context);
    if (args[0] == "summary") return SummaryCommand(context);
    if (args[0] == "accounts") return AccountsCommand(context, json);
    return StatusCommand(context, json);
  }
  if (args[0] == "run") return RunSubcommand(context, rest);
  if (args[0] == "history") {
    if (std::any_of(rest.begin(), rest.end(), IsHelp)) {
      *context.out << cli::kHistoryUsage;
      return kExitDone;
    }
    const cli::ArgumentsRead<cli::HistoryArguments> read = cli::ReadHistoryArguments(rest);
    return read.options ? cli::HistoryCommand(context, *read.options) : Usage(context, read.problem);
  }
  if (args[0] == "unfollow") return cli::UnfollowCommand(context, rest);
  if (args[0].rfind("-", 0) == 0) return Usage(context, "未知选项 " + args[0]);
  // A mistyped command: the line that names it, and the commands there are, for the next try.
  Usage(context, "未知命令 " + args[0]);
  *context.err << "\n" << kUsage;
  return kExitUsage;
}

}  // namespace

bool IsTerminalCommand(const std::vector<std::string>& args) { return !OpensWindow(static_cast<int>(args.size()) + 1) && args != std::vector<std::string>{"--scan"}; }

int RunCommand(const std::vector<std::string>& args, CommandContext& context) {
  PrintableOutput printable(context);
  // Only the command's own options turn notices on.
  context.notices = NoticeMode::Off;
  context.quiet = false;
  return RunAnyCommand(args, context);
}

}  // namespace ravo
