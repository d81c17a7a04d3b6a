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
#include "cli/ListFile.h"
#include "cli/PrintableStream.h"
#include "cli/QrTerminal.h"
#include "cli/Reports.h"
#include "text/PrintableText.h"
#include "data/TextNumber.h"
#include "gifts/GiftRuns.h"
#include "gifts/ShopImport.h"
#include "records/RecordStores.h"
#include "session/PassLock.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"
#include "signin/SignInApi.h"
#include "signin/SignInRun.h"
#include "data/TimeText.h"
#include "trials/TrialApi.h"
#include "trials/TrialFilters.h"
#include "trials/TrialRuns.h"

namespace ravo {
namespace {

using cli::GiftReport;
using cli::IsHelp;
using cli::kLoginUsage;
using cli::kLogoutUsage;
using cli::kRunUsage;
using cli::kStatusUsage;
using cli::kUsage;
using cli::kVersion;
using cli::SignInReport;
using cli::TrialApplyReport;
using cli::TrialFetchReport;


// A name the store gave, inside a line of the program's own: the output drops its control
// characters, and a line break in it must not split the line either.
std::string OneLine(std::string_view name) { return PrintableText(name, LineFeeds::Fold); }

int Usage(CommandContext& context, const std::string& problem) {
  *context.err << "ravo: " << problem << "（ravo --help 查看用法）\n";
  return kExitUsage;
}

// The flag's own run: cleared once a signal asks the command to stop.
struct StopWatch {
  // The program's token when it took one at its start, so that a stop that came earlier counts;
  // else a token of the command's own.
  explicit StopWatch(const CommandContext& context)
      : flag(context.stop), token(context.stopToken), owned(context.stopToken == 0) {
    if (flag && owned) token = flag->TryAcquire();
  }
  ~StopWatch() {
    if (flag && owned) flag->ReleaseIfOwned(token);
  }
  bool Stopped() const { return flag != nullptr && !flag->StillOwns(token); }
  BusyFlag* flag;
  BusyFlag::Token token;
  bool owned = true;
};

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

constexpr char kStoreSilentMessage[] = "京东没有应答，无法确认登陆，请稍后再试";

// A login the store no longer knows, found before or during a pass: the user is to log in again.
int Expired(CommandContext& context, const std::string& account) {
  *context.err << "ravo: 账号 " << OneLine(account) << " 的登陆已失效，请运行 ravo login\n";
  return kExitLoginNeeded;
}

// The remembered login, checked with the store. Sets the exit code and says why when there is none:
// 2 when nothing is kept, 1 when the keyring cannot be read now (absent, locked) or the store is silent.
std::shared_ptr<StoreSession> RememberedSession(CommandContext& context, bool check, RememberedAccount& account,
                                                AccountView* view, int& code) {
  std::optional<RememberedAccount> remembered = LoadRememberedAccount(context.settingsPath);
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
    code = kExitLoginNeeded;
    return nullptr;
  }
  if (!loaded.ok()) {
    *context.err << "ravo: " << KeyringMessage(loaded) << "\n";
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
      code = kExitFailed;
      return nullptr;
    }
    if (known == SessionCheck::Unknown) {
      code = Expired(context, account.nickName);
      return nullptr;
    }
    if (view != nullptr) {
      view->name = std::move(reply.realName);
      view->nickName = std::move(reply.nickName);
      BeanBalance(*session, view->beans);
    }
  }
  session->SetLoggedIn();
  code = kExitDone;
  return session;
}

// The same for a pass, which names the account by its nick name only.
std::shared_ptr<StoreSession> StoredSession(CommandContext& context, bool check, std::string& account,
                                            AccountView* view, int& code) {
  RememberedAccount remembered;
  std::shared_ptr<StoreSession> session = RememberedSession(context, check, remembered, view, code);
  account = std::move(remembered.nickName);
  return session;
}

// The account's pass lock, taken before the keyring or the store is asked anything: two passes of
// one account at once would draw, apply and sign in twice for every item. nullopt, said on stderr,
// when another pass of the account runs (in the window, the timer or another terminal). Where no
// lock can be made the pass still runs, with a warning: without a settings directory there is no
// remembered login either, so no other terminal pass can run for the account anyway.
std::optional<PassLock> LockPass(CommandContext& context) {
  const std::optional<RememberedAccount> account = LoadRememberedAccount(context.settingsPath);
  // No login to run a pass for: StoredSession says so.
  if (!account) return PassLock();
  PassLock lock = PassLock::Take(context.settingsPath.parent_path(), account->nickName);
  if (lock.status() == PassLock::Status::Busy) {
    *context.err << "ravo: 账号 " << OneLine(account->nickName) << " 的另一个任务正在运行，请等它结束后再试\n";
    return std::nullopt;
  }
  if (lock.status() == PassLock::Status::Unavailable)
    *context.err << "ravo: 无法建立任务锁，不能确认同一账号没有别的任务在运行\n";
  return lock;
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

// A stop asked for before the command's pass: one the program's start-up token has seen.
bool StoppedEarly(const CommandContext& context) {
  return context.stop != nullptr && context.stopToken != 0 && !context.stop->StillOwns(context.stopToken);
}

// The list file's bytes, or nullopt once the command has said why there are none.
std::optional<std::string> ReadFile(CommandContext& context, const std::string& path) {
  ListFileRead read = ReadListFile(path, [&context] { return StoppedEarly(context); });
  switch (read.status) {
    case ListFileRead::Status::Read:
      return std::move(read.bytes);
    case ListFileRead::Status::CannotOpen:
      *context.err << "ravo: 无法读取 " << path << "\n";
      break;
    case ListFileRead::Status::Directory:
      *context.err << "ravo: " << path << " 是一个目录\n";
      break;
    case ListFileRead::Status::NotRegular:
      *context.err << "ravo: " << path << " 不是普通文件\n";
      break;
    case ListFileRead::Status::TooBig:
      *context.err << "ravo: " << path << " 太大，店铺文件最多 " << (kMaxListFileBytes >> 20) << " MiB\n";
      break;
    case ListFileRead::Status::Stopped:
      *context.err << "ravo: 已中止\n";
      break;
  }
  return std::nullopt;
}

// The shop ids of a list file: the kind's page addresses in any text, else a packaged JSON list.
std::optional<std::vector<std::string>> ShopsOfFile(CommandContext& context, const std::string& path, int kind) {
  const std::optional<std::string> bytes = ReadFile(context, path);
  if (!bytes) return std::nullopt;
  // A URL counts only after some character (so a link's visible text is not taken twice); a file
  // that starts with one must not lose it.
  const std::string text = "\n" + ImportedFileText(*bytes);
  ImportedShopIds found = ShopIdsInText(kind, context.hosts.Host(HostRole::MallHost), text);
  std::vector<std::string> ids = std::move(found.ids);
  std::size_t skipped = found.skipped;
  if (ids.empty() && kind == kGiftShops) {
    PackagedShops packaged = ParsePackagedShops(text);
    for (PackagedShop& shop : packaged.shops) ids.push_back(std::move(shop.shopId));
    skipped += packaged.skipped;
  }
  if (skipped > 0) *context.err << "ravo: 跳过 " << skipped << " 个不是数字的店铺 ID\n";
  if (ids.empty()) {
    *context.err << "ravo: " << path << " 中没有找到店铺\n";
    return std::nullopt;
  }
  return ids;
}

int RunSignIn(CommandContext& context, const std::string& file) {
  const std::optional<std::vector<std::string>> shops = ShopsOfFile(context, file, kSignInShops);
  if (!shops) return kExitFailed;
  const std::optional<PassLock> pass = LockPass(context);
  if (!pass) return kExitFailed;
  StopWatch watch(context);
  std::string account;
  int code = kExitDone;
  std::shared_ptr<StoreSession> session = StoredSession(context, true, account, nullptr, code);
  if (!session) return code;

  SignInInput input;
  input.shopIds = *shops;
  SignInReport report(context, input.shopIds, *session, watch.flag);
  SignInPass(*session, input, StopToken(watch.flag, watch.token, session, nullptr), report);
  const bool stopped = report.Stopped();
  *context.out << (stopped ? "已中止" : "签到完成") << "：" << report.Done() << "/" << input.shopIds.size()
               << " 家店铺，" << report.yielded << " 家有收获，" << report.failed << " 家失败\n";
  if (report.SessionExpired()) return Expired(context, account);
  if (stopped) return kExitFailed;
  return report.failed == report.Done() && report.Done() > 0 ? kExitFailed : kExitDone;
}

int RunGifts(CommandContext& context, const cli::GiftArguments& args) {
  GiftRunSettings settings;
  if (args.allPackages) settings.beansOnly = false;
  const std::optional<cli::ExhaustiveRange>& exhaustive = args.exhaustive;
  GiftRunInput input;
  if (!exhaustive) {
    std::optional<std::vector<std::string>> shops = ShopsOfFile(context, args.file, kGiftShops);
    if (!shops) return kExitFailed;
    input.shopIds = std::move(*shops);
  }
  const std::optional<PassLock> pass = LockPass(context);
  if (!pass) return kExitFailed;
  StopWatch watch(context);
  std::string account;
  int code = kExitDone;
  std::shared_ptr<StoreSession> session = StoredSession(context, true, account, nullptr, code);
  if (!session) return code;

  settings.listMode = !exhaustive;
  settings.exhaustiveMode = exhaustive.has_value();
  if (exhaustive) {
    settings.exhaustiveStartId = exhaustive->from;
    settings.exhaustiveCount = exhaustive->count;
  }
  settings.listRows = static_cast<int>(input.shopIds.size());
  input.settings = std::make_shared<GiftSettingsSnapshot>(settings);
  input.progress = std::make_shared<GiftProgress>();
  // The same records as the window's, so neither collects a shop the other already has.
  RecordStores records;
  if (!context.settingsPath.empty()) {
    const RecordStores::OpenOutcome opened = records.Open(context.settingsPath.parent_path() / kRecordsFileName, account);
    if (opened.status == RecordStores::OpenStatus::Failed)
      *context.err << "ravo: 无法打开本地记录文件（" << opened.problem << "），本次不记录已领取的店铺\n";
    else
      input.records = &records;
  }
  const int total = exhaustive ? static_cast<int>(exhaustive->count) : static_cast<int>(input.shopIds.size());
  GiftReport report(context, total, *session, watch.flag);
  GiftRun(*session, input, StopToken(watch.flag, watch.token, session, nullptr), report);
  records.Close();
  const bool stopped = report.Stopped();
  *context.out << (stopped ? "已中止" : "领取完毕") << "：" << report.Done() << "/" << total << " 家店铺，领取 "
               << report.drawn << " 个礼包，京豆 " << report.beans << "，" << report.failed << " 家失败\n";
  if (exhaustive) *context.out << "下次从店铺 ID " << report.nextId << " 继续\n";
  if (report.SessionExpired()) return Expired(context, account);
  if (stopped) return kExitFailed;
  return report.failed == report.Done() && report.Done() > 0 ? kExitFailed : kExitDone;
}

int RunTrials(CommandContext& context, const cli::TrialArguments& args) {
  // Held from the fetch on: two commands that fetched the same offers would both apply for them.
  const std::optional<PassLock> pass = LockPass(context);
  if (!pass) return kExitFailed;
  StopWatch watch(context);
  std::string account;
  int code = kExitDone;
  std::shared_ptr<StoreSession> session = StoredSession(context, true, account, nullptr, code);
  if (!session) return code;
  const StopToken stop(watch.flag, watch.token, session, nullptr);

  TrialFetchInput fetch;
  fetch.activityType = args.type;
  fetch.categoryIds = TrialCategoryIds(!args.anyCategory, args.categories);
  TrialFetchReport fetched(context);
  TrialFetchRun(context.hosts, fetch, stop, fetched);
  if (watch.Stopped()) {
    *context.out << "已中止：获取了 " << fetched.offers.size() << " 件试用商品，未申请\n";
    return kExitFailed;
  }

  RecordStores records;
  if (!context.settingsPath.empty()) {
    const RecordStores::OpenOutcome opened = records.Open(context.settingsPath.parent_path() / kRecordsFileName, account);
    if (opened.status == RecordStores::OpenStatus::Failed)
      *context.err << "ravo: 无法打开本地记录文件（" << opened.problem << "），本次不记录已申请的试用\n";
  }
  const TrialFilterResult filtered = FilterTrialOffers(fetched.offers, args.filters, TextToInt(TimestampText()));
  const std::vector<bool> applied =
      records.TrialStoreOpen() ? AppliedTrialOffers(fetched.offers, records) : std::vector<bool>(fetched.offers.size());
  TrialApplyInput input;
  int appliedBefore = 0;
  for (size_t i = 0; i < fetched.offers.size(); ++i) {
    if (filtered.removed[i]) continue;
    if (applied[i]) {
      ++appliedBefore;
      continue;
    }
    input.items.push_back({fetched.offers[i], true});
  }
  *context.out << "获取 " << fetched.offers.size() << " 件试用商品，筛选去除 " << filtered.Total() << " 件，已申请过 "
               << appliedBefore << " 件，待申请 " << input.items.size() << " 件\n";
  if (input.items.empty()) return fetched.offers.empty() ? kExitFailed : kExitDone;

  input.settings = std::make_shared<LiveValue<TrialApplySettings>>(args.apply);
  input.records = records.TrialStoreOpen() ? &records : nullptr;
  TrialApplyReport report(context, input.items, *session, watch.flag);
  TrialApplyRun(*session, input, stop, report);
  records.Close();
  const bool stopped = report.Stopped();
  *context.out << (stopped ? "已中止" : "申请完毕") << "：" << report.Done() << "/" << input.items.size()
               << " 件，申请成功 " << report.applied << " 件，" << report.failed + report.notLoggedIn << " 件未成功\n";
  if (report.SessionExpired()) return Expired(context, account);
  if (report.notLoggedIn > 0 && report.applied == 0) {
    *context.err << "ravo: 京东说未登陆，请运行 ravo login\n";
    return kExitLoginNeeded;
  }
  return stopped ? kExitFailed : kExitDone;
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
    return read.options ? RunSignIn(context, *read.options) : Usage(context, read.problem);
  }
  if (args[0] == "gifts") {
    const cli::ArgumentsRead<cli::GiftArguments> read = cli::ReadGiftArguments(rest);
    return read.options ? RunGifts(context, *read.options) : Usage(context, read.problem);
  }
  if (args[0] == "trials") {
    const cli::ArgumentsRead<cli::TrialArguments> read = cli::ReadTrialArguments(rest);
    return read.options ? RunTrials(context, *read.options) : Usage(context, read.problem);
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

bool IsTerminalCommand(const std::vector<std::string>& args) { return !OpensWindow(static_cast<int>(args.size()) + 1); }

int RunCommand(const std::vector<std::string>& args, CommandContext& context) {
  PrintableOutput printable(context);
  return RunAnyCommand(args, context);
}

}  // namespace ravo
