#include "cli/Unfollow.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

#include "cli/Arguments.h"
#include "cli/Passes.h"
#include "cli/StoredLogin.h"
#include "records/RecordStores.h"
#include "session/StoreSession.h"
#include "settings/SettingsFile.h"
#include "unfollow/UnfollowRun.h"

namespace ravo::cli {

extern const char kUnfollowUsage[] =
    "用法: ravo unfollow [--all] [--account NAME]\n"
    "取消本软件关注的店铺：领取关注礼包和申请试用时关注的店铺，本地记录记下了它们；\n"
    "只取消京东仍列为已关注的那些，你自己关注的店铺不动。每 30 家一批发送。\n"
    "在本软件关注之后你又亲手关注的同一家店铺无法区分，也会被取消关注。\n"
    "依次为每个记住的账号运行。\n"
    "  --all                         取消全部已关注的店铺（与窗口的“店铺取关”相同）\n"
    "  --account NAME                只为账号 NAME（昵称）运行\n"
    "退出码: 0 完成；2 有账号需要登陆，其余账号都已完成；1 其他情况（列表获取失败、有店铺未能取消、\n"
    "        被限制或本地记录无法读取）；64 参数错误\n";

namespace {

int Usage(CommandContext& context, const std::string& problem) {
  *context.err << "ravo: " << problem << "（ravo unfollow --help 查看用法）\n";
  return kExitUsage;
}

struct AccountUnfollow {
  int code = kExitDone;
  int unfollowed = 0;
};

AccountUnfollow UnfollowFor(CommandContext& context, UnfollowWhich which, std::optional<RememberedAccount> kept) {
  RememberedAccount account;
  AccountUnfollow done;
  std::shared_ptr<StoreSession> session = SessionOfLogin(context, std::move(kept), true, account, nullptr, done.code);
  if (!session) return done;

  RecordStores records;
  const RecordStores::OpenOutcome opened =
      context.settingsPath.empty()
          ? RecordStores::OpenOutcome{RecordStores::OpenStatus::Failed, {}, "没有可用的设置文件"}
          : records.Open(context.settingsPath.parent_path() / kRecordsFileName, account.nickName);
  const bool recorded = opened.status != RecordStores::OpenStatus::Failed;
  // Without the records only --all can go on; it then leaves them as they were.
  if (!recorded)
    *context.err << "ravo: 无法打开本地记录文件（" << opened.problem << "）"
                 << (which == UnfollowWhich::All ? "，本次不记录取关的店铺\n" : "\n");

  StopWatch watch(context);
  const UnfollowResult result = UnfollowShops(*session, which, recorded ? &records : nullptr,
                                              StopToken(watch.flag, watch.token, session, nullptr), context.pauses);
  done.unfollowed = result.count.unfollowed;
  using End = UnfollowResult::End;
  const bool failed = result.end == End::ListFailed || result.end == End::RecordsUnread;
  std::ostream& line = failed ? (*context.err << "ravo: ") : *context.out;
  line << OneLine(account.nickName) << "：" << result.message << "\n";
  done.code = result.end == End::Done || result.end == End::Nothing ? kExitDone : kExitFailed;
  return done;
}

}  // namespace

int UnfollowCommand(CommandContext& context, const std::vector<std::string>& args) {
  UnfollowWhich which = UnfollowWhich::Ours;
  AccountChoice choice;
  if (std::any_of(args.begin(), args.end(), IsHelp)) {
    *context.out << kUnfollowUsage;
    return kExitDone;
  }
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    if (*arg == "--all") {
      which = UnfollowWhich::All;
    } else if (*arg == "--account") {
      if (choice || arg + 1 == args.end() || arg[1].empty())
        return Usage(context, choice ? "--account 只能给出一次" : "--account 需要一个账号名");
      choice = *++arg;
    } else {
      return Usage(context, (arg->rfind("-", 0) == 0 ? "未知选项 " : "unfollow 不带参数 ") + *arg);
    }
  }

  std::optional<std::vector<RememberedAccount>> chosen = ChosenAccounts(context, choice);
  if (!chosen) return kExitUsage;
  std::vector<RememberedAccount>& accounts = *chosen;
  // Nothing remembered: the login says to log in.
  if (accounts.empty()) return UnfollowFor(context, which, std::nullopt).code;

  // One watch for the whole command: a signal during one account's unfollow ends the others too.
  StopWatch whole(context);
  const BusyFlag::Token startToken = context.stopToken;
  context.stopToken = whole.token;
  const bool several = accounts.size() > 1;
  std::vector<int> codes;
  int unfollowed = 0;
  for (size_t i = 0; i < accounts.size() && (i == 0 || !whole.Stopped()); ++i) {
    if (several) *context.out << "账号 " << i + 1 << "/" << accounts.size() << "：" << OneLine(accounts[i].nickName) << "\n";
    const AccountUnfollow done = UnfollowFor(context, which, std::move(accounts[i]));
    codes.push_back(done.code);
    unfollowed += done.unfollowed;
  }
  context.stopToken = startToken;
  if (several) *context.out << "合计 " << accounts.size() << " 个账号：本次共取消" << unfollowed << "家店铺关注\n";
  // Accounts a stop left out were not done.
  if (codes.size() < accounts.size()) codes.push_back(kExitFailed);
  return CombinedExitCode(codes);
}

}  // namespace ravo::cli
