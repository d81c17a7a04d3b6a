#include "cli/Passes.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "cli/ListFile.h"
#include "cli/Reports.h"
#include "cli/StoredLogin.h"
#include "data/TextNumber.h"
#include "data/TimeText.h"
#include "gifts/GiftRuns.h"
#include "gifts/ShopImport.h"
#include "records/RecordStores.h"
#include "session/Pacing.h"
#include "session/PassLock.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"
#include "signin/SignInRun.h"
#include "trials/TrialApi.h"
#include "trials/TrialFilters.h"
#include "trials/TrialRuns.h"

namespace ravo::cli {
namespace {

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
  const std::string text = std::string("\n").append(ImportedFileText(*bytes));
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

// The account's pass lock, taken before the keyring or the store is asked anything: two passes of
// one account at once would draw, apply and sign in twice for every item. nullopt, said on stderr,
// when another pass of the account runs (in the window, the timer or another terminal). Where no
// lock can be made the pass still runs, with a warning: without a settings directory there is no
// remembered login either, so no other terminal pass can run for the account anyway.
std::optional<PassLock> LockPass(CommandContext& context, const std::optional<RememberedAccount>& account) {
  // No login to run a pass for: the pass's login says so.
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

// How a pass is to end, beside a stop and a login the store no longer knows.
enum class PassVerdict {
  Done,
  AllFailed,    // every item the pass got to failed
  NotLoggedIn,  // the store said for every application that nobody is logged in
};

PassVerdict AllFailedOrDone(int failed, int done) {
  return failed == done && done > 0 ? PassVerdict::AllFailed : PassVerdict::Done;
}

// What every pass does alike around its own run: the account's pass lock first, then the stop's
// watch and the remembered login, checked with the store; the records the window keeps too, so
// that neither does again what the other did; and the tail, the summary line and the exit code.
class AccountPass {
 public:
  explicit AccountPass(CommandContext& context) : context_(context) {}

  // kExitDone when the pass may run; else its exit code, once the command has said why not. The
  // account is read once, by the caller: the lock and the session must be of one account.
  int Begin(std::optional<RememberedAccount> kept) {
    lock_ = LockPass(context_, kept);
    if (!lock_) return kExitFailed;
    watch_.emplace(context_);
    RememberedAccount remembered;
    int code = kExitDone;
    session_ = SessionOfLogin(context_, std::move(kept), true, remembered, nullptr, code, &login_);
    account_ = std::move(remembered.nickName);
    return code;
  }

  const std::string& Account() const { return account_; }
  // Begin found the login ended by the store.
  bool LoginEnded() const { return login_ == StoredLoginState::Ended; }

  StoreSession& Session() { return *session_; }
  bool Stopped() const { return watch_->Stopped(); }
  StopToken Stop() const { return StopToken(watch_->flag, watch_->token, session_, nullptr); }

  // Opens the account's records; false, said on stderr with what goes `unrecorded`, when there are none.
  bool OpenRecords(const char* unrecorded) {
    if (context_.settingsPath.empty()) return false;
    const RecordStores::OpenOutcome opened =
        records_.Open(context_.settingsPath.parent_path() / kRecordsFileName, account_);
    if (opened.status != RecordStores::OpenStatus::Failed) return true;
    *context_.err << "ravo: 无法打开本地记录文件（" << opened.problem << "），本次不记录" << unrecorded << "\n";
    return false;
  }
  RecordStores& Records() { return records_; }
  // The account's day from the ledger, read as the pass ended; nothing without records.
  const std::optional<LedgerDay>& Day() const { return day_; }

  // The pass's summary line, "已中止" or `finished` and the items done of `total`, then its
  // `counts` (their first line ends the summary line); and the exit code of how it ended. With
  // `withDay`, the line ends with the day as the ledger has it now that the pass is in it.
  template <class Report>
  int End(const Report& report, const char* finished, std::size_t total, std::string counts, PassVerdict verdict,
          bool withDay = false) {
    // Closed records tell nothing.
    if (withDay) day_ = ReadLedgerDay(records_, LedgerToday());
    if (day_) counts.insert(std::min(counts.find('\n'), counts.size()), "；" + LedgerDayLine(*day_));
    records_.Close();
    const bool stopped = report.Stopped();
    // A store that throttles stops the pass for a while: said first, and the pass ends as stopped.
    const std::optional<ThrottleHalt>& throttled = report.outcome.throttled;
    if (throttled) *context_.out << ThrottleHaltMessage(*throttled) << "\n";
    if (!account_.empty()) *context_.out << OneLine(account_) << "：";
    *context_.out << (throttled ? "已暂停" : stopped ? "已中止" : finished) << "：" << report.Done() << "/" << total
                  << counts;
    if (report.SessionExpired()) return Expired(context_, account_);
    if (verdict == PassVerdict::NotLoggedIn) {
      *context_.err << "ravo: 京东说未登陆，请运行 ravo login\n";
      return kExitLoginNeeded;
    }
    return stopped || verdict == PassVerdict::AllFailed ? kExitFailed : kExitDone;
  }

 private:
  CommandContext& context_;
  std::optional<PassLock> lock_;
  std::optional<StopWatch> watch_;
  std::string account_;
  StoredLoginState login_ = StoredLoginState::None;
  std::shared_ptr<StoreSession> session_;
  RecordStores records_;
  std::optional<LedgerDay> day_;
};

// What a pass got through, for its line in the account's health.
PassHealth Counts(std::int64_t done, std::int64_t total, std::int64_t gained, std::int64_t failed, std::int64_t beans = 0) {
  PassHealth health;
  health.done = done;
  health.total = total;
  health.gained = gained;
  health.failed = failed;
  health.beans = beans;
  return health;
}

// How one account's pass ended: its exit code, and what its health keeps of it (nothing for a pass
// that could not begin for a reason other than its login).
struct AccountResult {
  int code = kExitDone;
  std::optional<PassHealth> pass;
  bool begun = true;  // its login was had, and the pass said how it ended
  std::optional<LedgerDay> day;
};

// The pass's line in the account's health, and its notices, once its exit code is known.
AccountResult Noted(CommandContext& context, const AccountPass& pass, PassKind kind, int code, PassHealth health,
                    bool stopped = false, const std::optional<PausedPass>& paused = std::nullopt) {
  health.at = Now(context);
  health.result = code == kExitLoginNeeded ? PassResult::LoginEnded
                  : stopped                ? PassResult::Stopped
                  : code == kExitDone      ? PassResult::Completed
                                           : PassResult::Failed;
  if (pass.Account().empty()) return {code, std::nullopt, true, std::nullopt};
  return {code, PassEnded(context, pass.Account(), kind, health, paused), true, pass.Day()};
}

// The pause a throttling store made the pass stop for, as its notice tells it.
template <class Report>
std::optional<PausedPass> PausedOf(PassKind kind, const Report& report) {
  const std::optional<ThrottleHalt>& halt = report.outcome.throttled;
  if (!halt) return std::nullopt;
  return PausedPass{.kind = kind,
                    .done = halt->done,
                    .total = halt->total,
                    .retryAt = std::chrono::time_point_cast<std::chrono::seconds>(halt->retryAt)};
}

// A pass whose login could not be had; only one the store ended is the pass's to note.
AccountResult NotBegun(CommandContext& context, const AccountPass& pass, PassKind kind, int code, std::size_t total) {
  AccountResult result{code, std::nullopt, false, std::nullopt};
  if (pass.LoginEnded()) result.pass = Noted(context, pass, kind, code, Counts(0, static_cast<std::int64_t>(total), 0, 0)).pass;
  return result;
}

using AccountPassRun = std::function<AccountResult(std::optional<RememberedAccount>)>;

// The pass for each chosen account in turn, in the list's order. A stop (a signal) ends the whole
// run; an account whose login ended or whose store throttles ends only its own pass.
int ForEachAccount(CommandContext& context, PassKind kind, const AccountChoice& choice, const AccountPassRun& run) {
  std::optional<std::vector<RememberedAccount>> chosen = ChosenAccounts(context, choice);
  if (!chosen) return kExitUsage;
  std::vector<RememberedAccount>& accounts = *chosen;
  // Nothing remembered: the pass says to log in.
  if (accounts.empty()) return run(std::nullopt).code;

  // One watch for the whole run, whose token every account's pass shares: a signal during one
  // account's pass is seen after it as well.
  StopWatch whole(context);
  const BusyFlag::Token startToken = context.stopToken;
  context.stopToken = whole.token;
  const bool several = accounts.size() > 1;
  std::vector<int> codes;
  std::vector<AccountRun> summary;
  PassHealth total;
  int completed = 0, loginNeeded = 0;
  // The first pass runs even after an early stop: it says it stopped, as a pass of one account does.
  for (size_t i = 0; i < accounts.size() && (i == 0 || !whole.Stopped()); ++i) {
    const std::string name = accounts[i].nickName;
    if (several) *context.out << "账号 " << i + 1 << "/" << accounts.size() << "：" << OneLine(name) << "\n";
    const AccountResult result = run(std::move(accounts[i]));
    codes.push_back(result.code);
    completed += result.code == kExitDone;
    loginNeeded += result.code == kExitLoginNeeded;
    if (result.pass) {
      summary.push_back(AccountRun{name, {{kind, *result.pass}}, result.day});
      total.done += result.pass->done;
      total.total += result.pass->total;
      total.gained += result.pass->gained;
      total.failed += result.pass->failed;
      if (__builtin_add_overflow(total.beans, result.pass->beans, &total.beans))
        total.beans = result.pass->beans > 0 ? std::numeric_limits<std::int64_t>::max()
                                             : std::numeric_limits<std::int64_t>::min();
    }
    if (!result.begun && several) {
      // Its reason is on stderr; the summary still has a line for every account.
      *context.out << OneLine(name) << "：" << (result.code == kExitLoginNeeded ? "需要登陆，未运行" : "未运行") << "\n";
    }
  }
  context.stopToken = startToken;
  if (several) {
    const std::size_t left = accounts.size() - codes.size();
    const std::size_t other = codes.size() - static_cast<std::size_t>(completed + loginNeeded);
    *context.out << "合计 " << accounts.size() << " 个账号：" << completed << " 个完成";
    if (loginNeeded > 0) *context.out << "，" << loginNeeded << " 个需要登陆";
    if (other > 0) *context.out << "，" << other << " 个未完成";
    if (left > 0) *context.out << "，" << left << " 个因中止未运行";
    *context.out << "；" << PassLine(kind, total) << "\n";
  }
  // A pass of its own tells its summary once, for all its accounts; the timer's run has its last step.
  if (context.notices == NoticeMode::Pass && context.notifier != nullptr &&
      LoadNoticeSwitches(context.settingsPath).summary)
    if (const std::optional<Notification> notice = RunSummaryNotice(summary)) context.notifier->Send(*notice);
  // Accounts a stop left out did not complete.
  if (codes.size() < accounts.size()) codes.push_back(kExitFailed);
  return CombinedExitCode(codes);
}

AccountResult SignInFor(CommandContext& context, const std::vector<std::string>& shops,
                        std::optional<RememberedAccount> kept) {
  AccountPass pass(context);
  if (const int code = pass.Begin(std::move(kept)); code != kExitDone)
    return NotBegun(context, pass, PassKind::SignIn, code, shops.size());

  SignInInput input;
  input.shopIds = shops;
  input.pauses = context.pauses;
  if (pass.OpenRecords("签到")) input.records = &pass.Records();
  SignInReport report(context, input.shopIds, pass.Session());
  SignInPass(pass.Session(), input, pass.Stop(), report);
  const int code = pass.End(report, "签到完成", input.shopIds.size(),
                            " 家店铺，" + std::to_string(report.yielded) + " 家有收获，" +
                                std::to_string(report.failed) + " 家失败\n",
                            AllFailedOrDone(report.failed, report.Done()));
  return Noted(context, pass, PassKind::SignIn, code,
               Counts(report.Done(), static_cast<std::int64_t>(input.shopIds.size()), report.yielded, report.failed),
               report.Stopped(), PausedOf(PassKind::SignIn, report));
}

AccountResult GiftsFor(CommandContext& context, const GiftArguments& args, const std::vector<std::string>& shops,
                       std::optional<RememberedAccount> kept) {
  GiftRunSettings settings;
  if (args.allPackages) settings.beansOnly = false;
  const std::optional<ExhaustiveRange>& exhaustive = args.exhaustive;
  GiftRunInput input;
  input.shopIds = shops;
  AccountPass pass(context);
  const int total = exhaustive ? static_cast<int>(exhaustive->count) : static_cast<int>(input.shopIds.size());
  if (const int code = pass.Begin(std::move(kept)); code != kExitDone)
    return NotBegun(context, pass, PassKind::Gifts, code, static_cast<std::size_t>(total));

  settings.listMode = !exhaustive;
  settings.exhaustiveMode = exhaustive.has_value();
  if (exhaustive) {
    settings.exhaustiveStartId = exhaustive->from;
    settings.exhaustiveCount = exhaustive->count;
  }
  settings.listRows = static_cast<int>(input.shopIds.size());
  input.settings = std::make_shared<GiftSettingsSnapshot>(settings);
  input.progress = std::make_shared<GiftProgress>();
  input.pauses = context.pauses;
  if (pass.OpenRecords("已领取的店铺")) input.records = &pass.Records();
  GiftReport report(context, total, pass.Session());
  GiftRun(pass.Session(), input, pass.Stop(), report);
  std::string counts = " 家店铺，领取 " + std::to_string(report.drawn) + " 个礼包，京豆 " + std::to_string(report.beans) +
                       "，" + std::to_string(report.failed) + " 家失败\n";
  if (exhaustive) counts += "下次从店铺 ID " + std::to_string(report.nextId) + " 继续\n";
  const int code = pass.End(report, "领取完毕", static_cast<std::size_t>(total), counts,
                            AllFailedOrDone(report.failed, report.Done()), true);
  return Noted(context, pass, PassKind::Gifts, code,
               Counts(report.Done(), total, report.drawn, report.failed, report.beans),
               report.Stopped(), PausedOf(PassKind::Gifts, report));
}

AccountResult TrialsFor(CommandContext& context, const TrialArguments& args, std::optional<RememberedAccount> kept) {
  // Held from the fetch on: two commands that fetched the same offers would both apply for them.
  AccountPass pass(context);
  if (const int code = pass.Begin(std::move(kept)); code != kExitDone)
    return NotBegun(context, pass, PassKind::Trials, code, 0);

  TrialFetchInput fetch;
  fetch.activityType = args.type;
  fetch.categoryIds = TrialCategoryIds(!args.anyCategory, args.categories);
  TrialFetchReport fetched(context);
  TrialFetchRun(context.hosts, fetch, pass.Stop(), fetched);
  if (pass.Stopped()) {
    *context.out << OneLine(pass.Account()) << "：已中止：获取了 " << fetched.offers.size() << " 件试用商品，未申请\n";
    return Noted(context, pass, PassKind::Trials, kExitFailed, {}, true);
  }

  pass.OpenRecords("已申请的试用");
  RecordStores& records = pass.Records();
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
  if (input.items.empty())
    return Noted(context, pass, PassKind::Trials, fetched.offers.empty() ? kExitFailed : kExitDone, {});

  input.settings = std::make_shared<LiveValue<TrialApplySettings>>(args.apply);
  input.records = records.TrialStoreOpen() ? &records : nullptr;
  input.pauses = context.pauses;
  TrialApplyReport report(context, input.items, pass.Session());
  TrialApplyRun(pass.Session(), input, pass.Stop(), report);
  const int code =
      pass.End(report, "申请完毕", input.items.size(),
               " 件，申请成功 " + std::to_string(report.applied) + " 件，" +
                   std::to_string(report.failed + report.notLoggedIn) + " 件未成功\n",
               report.notLoggedIn > 0 && report.applied == 0 ? PassVerdict::NotLoggedIn : PassVerdict::Done);
  return Noted(context, pass, PassKind::Trials, code,
               Counts(report.Done(), static_cast<std::int64_t>(input.items.size()), report.applied,
                      report.failed + report.notLoggedIn),
               report.Stopped(), PausedOf(PassKind::Trials, report));
}

}  // namespace

std::optional<LedgerDay> AccountLedgerDay(const CommandContext& context, const std::string& account) {
  if (context.settingsPath.empty()) return std::nullopt;
  RecordStores records;
  // Read only: a summary neither makes a records file nor waits for a whole one to be checked.
  if (records.OpenToRead(context.settingsPath.parent_path() / kRecordsFileName, account).status ==
      RecordStores::OpenStatus::Failed)
    return std::nullopt;
  return ReadLedgerDay(records, LedgerToday());
}

int CombinedExitCode(const std::vector<int>& codes) {
  bool loginNeeded = false;
  for (const int code : codes) {
    if (code == kExitDone) continue;
    if (code != kExitLoginNeeded) return kExitFailed;
    loginNeeded = true;
  }
  return loginNeeded ? kExitLoginNeeded : kExitDone;
}

std::optional<std::vector<RememberedAccount>> ChosenAccounts(CommandContext& context, const AccountChoice& choice) {
  if (!choice) {
    return context.settingsPath.empty() ? std::vector<RememberedAccount>() : LoadRememberedAccounts(context.settingsPath);
  }
  std::optional<RememberedAccount> found =
      context.settingsPath.empty() ? std::nullopt : FindRememberedAccount(context.settingsPath, *choice);
  if (!found) {
    *context.err << "ravo: 没有记住账号 " << OneLine(*choice) << "（ravo accounts 列出记住的账号）\n";
    return std::nullopt;
  }
  return std::vector<RememberedAccount>{std::move(*found)};
}

int RunSignIn(CommandContext& context, const std::string& file, const AccountChoice& account) {
  const std::optional<std::vector<std::string>> shops = ShopsOfFile(context, file, kSignInShops);
  if (!shops) return kExitFailed;
  return ForEachAccount(context, PassKind::SignIn, account, [&](std::optional<RememberedAccount> kept) {
    return SignInFor(context, *shops, std::move(kept));
  });
}

int RunGifts(CommandContext& context, const GiftArguments& args, const AccountChoice& account) {
  std::vector<std::string> shops;
  if (!args.exhaustive) {
    std::optional<std::vector<std::string>> read = ShopsOfFile(context, args.file, kGiftShops);
    if (!read) return kExitFailed;
    shops = std::move(*read);
  }
  return ForEachAccount(context, PassKind::Gifts, account, [&](std::optional<RememberedAccount> kept) {
    return GiftsFor(context, args, shops, std::move(kept));
  });
}

int RunTrials(CommandContext& context, const TrialArguments& args, const AccountChoice& account) {
  return ForEachAccount(context, PassKind::Trials, account, [&](std::optional<RememberedAccount> kept) {
    return TrialsFor(context, args, std::move(kept));
  });
}

}  // namespace ravo::cli
