#include "cli/Commands.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string_view>
#include <thread>

#include "account/AccountApi.h"
#include "account/LoginFlow.h"
#include "cli/Arguments.h"
#include "cli/CommandNames.h"
#include "cli/Passes.h"
#include "cli/PrintableStream.h"
#include "cli/QrTerminal.h"
#include "cli/StoredLogin.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"

namespace ravo {
namespace {

using cli::IsHelp;
using cli::kLoginUsage;
using cli::kLogoutUsage;
using cli::kRunUsage;
using cli::kStatusUsage;
using cli::kUsage;
using cli::kVersion;
using cli::OneLine;
using cli::RememberedSession;
using cli::StopWatch;

int Usage(CommandContext& context, const std::string& problem) {
  *context.err << "ravo: " << problem << "（ravo --help 查看用法）\n";
  return kExitUsage;
}

// Waits up to `period`, returning early (false) once the command is to stop.
bool Wait(const StopWatch& watch, std::chrono::milliseconds period) {
  const auto end = std::chrono::steady_clock::now() + period;
  while (std::chrono::steady_clock::now() < end) {
    if (watch.Stopped()) return false;
    std::this_thread::sleep_for(std::min(std::chrono::milliseconds(50), period));
  }
  return !watch.Stopped();
}

void ShowCode(CommandContext& context, const std::string& picture) {
  if (const std::optional<QrModules> code = ReadQrPicture(picture)) {
    WriteControls(*context.out, QrToTerminal(*code, context.terminal));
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

// Ends every kept login but the one under `kept` (at the store where its session can be read, then in
// the keyring): one account is kept at a time, and a session nobody can reach any more must not
// stay valid at the store or readable in the keyring.
void EndOtherLogins(CommandContext& context, const std::string& kept) {
  std::vector<std::string> keys;
  if (!context.vault->List(keys).ok()) return;
  for (const std::string& key : keys) {
    if (key == kept) continue;
    std::string text;
    if (context.vault->Load(key, text).ok()) {
      auto old = std::make_shared<StoreSession>(context.hosts);
      old->Cookies().Merge(std::move(text));
      Logout(*old);
    }
    if (const KeyringOutcome deleted = context.vault->Delete(key); !deleted.ok())
      *context.err << "ravo: 之前的登陆未能从密钥环删除：" << KeyringMessage(deleted) << "\n";
  }
}

// Keeps the new login: its item in the keyring, its key in the settings file, and nothing else
// kept beside it. On a failure the new session is ended at the store, as nobody could use it.
int KeepLogin(CommandContext& context, StoreSession& session, const AccountView& account) {
  const std::string key = RememberedAccountKey(account.nickName);
  const KeyringOutcome stored = context.vault->Store(key, account.nickName, session.Cookies().Text());
  if (!stored.ok()) {
    *context.err << "ravo: " << KeyringMessage(stored) << "\n";
    Logout(session);
    return kExitFailed;
  }
  if (!SaveRememberedAccount(context.settingsPath, account.nickName)) {
    *context.err << "ravo: 无法写入设置文件，登陆未保存\n";
    context.vault->Delete(key);
    Logout(session);
    return kExitFailed;
  }
  EndOtherLogins(context, key);
  *context.out << "已登陆：" << OneLine(account.name) << "（" << OneLine(account.nickName) << "）\n";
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

int StatusCommand(CommandContext& context) {
  RememberedAccount account;
  AccountView view;
  int code = kExitDone;
  if (!RememberedSession(context, true, account, &view, code)) return code;
  *context.out << "登陆有效：" << OneLine(view.name) << "（" << OneLine(account.nickName) << "），京豆 " << OneLine(view.beans)
               << "\n";
  return kExitDone;
}

int LogoutCommand(CommandContext& context) {
  RememberedAccount account;
  int code = kExitDone;
  std::shared_ptr<StoreSession> session = RememberedSession(context, false, account, nullptr, code);
  if (!session) {
    if (code != kExitLoginNeeded) return code;  // the keyring said why; the login stays remembered
    // Nothing kept to end; a file still naming an account whose item is gone names nothing.
    if (!account.key.empty()) ForgetRememberedAccount(context.settingsPath);
    return kExitDone;
  }
  Logout(*session);
  const KeyringOutcome deleted = context.vault->Delete(account.key);
  if (!deleted.ok()) {
    // Still remembered, so that a later logout, once the keyring can be changed, deletes the item.
    *context.err << "ravo: " << KeyringMessage(deleted) << "，登陆仍保存在密钥环中\n";
    return kExitFailed;
  }
  ForgetRememberedAccount(context.settingsPath);
  *context.out << "已退出登陆：" << OneLine(account.nickName) << "\n";
  return kExitDone;
}

int RunSubcommand(CommandContext& context, const std::vector<std::string>& args) {
  if (args.empty()) return Usage(context, "run 需要说明做什么：signin、gifts 或 trials");
  for (const std::string& arg : args)
    if (IsHelp(arg)) {
      *context.out << kRunUsage;
      return kExitDone;
    }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "signin") {
    const cli::ArgumentsRead<std::string> read = cli::ReadSignInArguments(rest);
    return read.options ? cli::RunSignIn(context, *read.options) : Usage(context, read.problem);
  }
  if (args[0] == "gifts") {
    const cli::ArgumentsRead<cli::GiftArguments> read = cli::ReadGiftArguments(rest);
    return read.options ? cli::RunGifts(context, *read.options) : Usage(context, read.problem);
  }
  if (args[0] == "trials") {
    const cli::ArgumentsRead<cli::TrialArguments> read = cli::ReadTrialArguments(rest);
    return read.options ? cli::RunTrials(context, *read.options) : Usage(context, read.problem);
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
      {"login", kLoginUsage}, {"logout", kLogoutUsage}, {"status", kStatusUsage}};
  if (auto help = kHelp.find(args[0]); help != kHelp.end()) {
    if (rest.size() == 1 && IsHelp(rest[0])) {
      *context.out << help->second;
      return kExitDone;
    }
    if (!rest.empty()) return Usage(context, args[0] + " 不带参数");
    if (args[0] == "login") return LoginCommand(context);
    if (args[0] == "logout") return LogoutCommand(context);
    return StatusCommand(context);
  }
  if (args[0] == "run") return RunSubcommand(context, rest);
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
  return RunAnyCommand(args, context);
}

}  // namespace ravo
