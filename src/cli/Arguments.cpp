#include "cli/Arguments.h"

#include <algorithm>

#include "data/TextNumber.h"

namespace ravo::cli {

extern const char kUsage[] =
    "用法: ravo [命令]\n"
    "不带命令时打开窗口。\n"
    "\n"
    "命令:\n"
    "  login                         扫码登陆，添加账号或重新登陆已失效的账号；登陆保存在桌面密钥环中\n"
    "  accounts [--json]             列出记住的账号及其状况（不询问京东）\n"
    "  logout [NAME | --all]         退出账号 NAME 的登陆（只记住一个账号时可省略），或退出全部账号，\n"
    "                                并从密钥环删除\n"
    "  status [--json]               向京东检查每个记住的登陆是否仍然有效，并列出它们的状况\n"
    "  run signin FILE               为 FILE 中的店铺签到\n"
    "  run gifts FILE                领取 FILE 中店铺的关注礼包\n"
    "  run gifts --exhaustive FROM COUNT\n"
    "                                从店铺 ID FROM 起穷举 COUNT 家店铺的礼包\n"
    "  run trials [选项]             获取试用商品，筛选后逐个申请\n"
    "                                run 依次为每个记住的账号运行，--account NAME 只为一个\n"
    "  unfollow [--all]              取消本软件关注的店铺（领礼包、申请试用时关注的），--all 取消全部；\n"
    "                                之后又亲手关注的同一家店铺无法区分，也会被取消\n"
    "  summary                       发出每日任务本次运行的汇总通知（由每日任务最后运行）\n"
    "  history [--account NAME] [--days N] [--json | --csv]\n"
    "                                每天领到的京豆（按来源）、试用申请和京豆余额（只读本地记录）\n"
    "\n"
    "选项:\n"
    "  -h, --help                    显示帮助\n"
    "  --version                     显示版本\n"
    "\n"
    "退出码: 0 完成，1 失败，2 需要登陆（请运行 ravo login），64 参数错误；\n"
    "        多个账号时：0 每个账号都已完成，2 有账号需要登陆而其余都已完成，1 其他情况\n";

extern const char kRunUsage[] =
    "用法: ravo run signin FILE\n"
    "      ravo run gifts [--all-packages] FILE\n"
    "      ravo run gifts [--all-packages] --exhaustive FROM COUNT\n"
    "      ravo run trials [--type 1|3|5] [--category N]... [--keep WORDS | --drop WORDS]\n"
    "                      [--days N] [--min-count N] [--interval SECONDS | --random-interval]\n"
    "                      [--follow-product]\n"
    "每个 run 命令都可加 --notify、--timer 和 --account NAME。\n"
    "\n"
    "任务依次为每个记住的账号运行（ravo accounts 列出它们），每个账号各自检查登陆、各有记录，\n"
    "结束时各有一行汇总，多个账号时最后有一行合计。一个账号登陆失效或被京东限制请求，不影响其他账号；\n"
    "Ctrl+C 结束整次运行。\n"
    "\n"
    "FILE 是含有店铺页面或签到页面地址的文本文件，或程序附带的 JSON 店铺列表。\n"
    "\n"
    "选项:\n"
    "  --all-packages                也领取不含京豆的礼包\n"
    "  --type T                      试用类型：1 免费试用（默认），3 闪电试，5 30天试用\n"
    "  --category N                  只要第 N 个分类（1 到 12，可重复）；不给出时不限分类\n"
    "  --keep WORDS, --drop WORDS    保留或去除名称含关键词的商品，多个关键词用 | 分隔\n"
    "  --days N                      只保留 N 天内结束的试用\n"
    "  --min-count N                 只保留份数不少于 N 的试用\n"
    "  --interval SECONDS            两次申请之间等待的秒数（默认 5，至少 5）\n"
    "  --random-interval             两次申请之间随机等待 5 到 10 秒\n"
    "  --follow-product              申请成功后关注商品\n"
    "  --notify                      用桌面通知告知：登陆失效（每天至多一次）、京东限制请求而暂停、\n"
    "                                本次任务的汇总；config.ini 的 [notify] 中 login、throttle、\n"
    "                                summary 设为 0 可分别关闭\n"
    "  --timer                       每日任务用：同 --notify，但汇总由 ravo summary 为整次运行发出一条\n"
    "  --quiet                       只输出汇总，不显示进度和每一项的结果（错误仍输出到标准错误）\n"
    "  --account NAME                只为账号 NAME（昵称）运行\n"
    "  -h, --help                    显示帮助\n"
    "\n"
    "按 Ctrl+C 会在当前请求结束后停止，已领取的记录保留。\n"
    "退出码: 0 每个账号都已完成；2 有账号需要登陆，其余账号都已完成；1 其他情况（失败、被限制或被中止）；\n"
    "        64 参数错误\n";

extern const char kLoginUsage[] =
    "用法: ravo login\n"
    "在终端显示二维码，用京东 App 扫码并确认后，登陆保存在桌面密钥环中（不写入任何文件）。\n"
    "新的账号加入记住的账号；已记住的账号再次登陆时替换它原来的登陆。\n"
    "退出码: 0 已登陆，1 失败，64 参数错误\n";
extern const char kLogoutUsage[] =
    "用法: ravo logout [NAME | --all]\n"
    "在京东退出账号 NAME（昵称）的登陆，并从桌面密钥环删除、不再记住它；只记住一个账号时可省略 NAME。\n"
    "  --all                         退出每个记住的账号\n"
    "退出码: 0 完成，1 失败，64 参数错误或没有记住账号 NAME\n";
extern const char kStatusUsage[] =
    "用法: ravo status [--json]\n"
    "向京东检查每个记住的登陆是否仍然有效，并列出每个账号的状况：何时登陆、京东最近何时确认、\n"
    "最近一次签到、领取礼包和申请试用的时间与结果。\n"
    "  --json                        以一个 JSON 对象输出同样的内容，供脚本读取\n"
    "退出码: 0 都有效，1 有账号无法检查，2 有账号需要登陆而其余都有效，64 参数错误\n";
extern const char kAccountsUsage[] =
    "用法: ravo accounts [--json]\n"
    "列出记住的账号，以及设置文件记下的状况（不询问京东和密钥环；要确认登陆请用 ravo status）。\n"
    "  --json                        以一个 JSON 对象输出，与 ravo status --json 的格式相同\n"
    "退出码: 0 完成，2 没有记住的账号，64 参数错误\n";
extern const char kSummaryUsage[] =
    "用法: ravo summary\n"
    "每日任务的最后一步：把本次运行（systemd 的 INVOCATION_ID）中各任务的结果汇总成一条桌面通知。\n"
    "退出码: 0 完成，64 不在每日任务中运行或参数错误\n";

extern const char kHistoryUsage[] =
    "用法: ravo history [--account NAME] [--days N] [--json | --csv]\n"
    "列出最近 N 天中每一天领到的京豆，分礼包、穷举和签到三种来源，当天申请试用的次数和申请成功的次数，\n"
    "以及当天最后看到的京豆余额。在终端上每天一行，带一条按当天京豆多少画出的横条。\n"
    "只读本地记录，不询问京东；没有记录的日子为 0，本地还没有记录时说明没有记录。\n"
    "  --account NAME                只列出账号 NAME（昵称）；只记住一个账号时可省略\n"
    "  --days N                      最近 N 天，含今天（1 到 3660，默认 30）\n"
    "  --json                        以一个 JSON 对象输出，范围内每天一项，供脚本读取\n"
    "  --csv                         以 CSV 输出，范围内每天一行\n"
    "  -h, --help                    显示帮助\n"
    "退出码: 0 完成（没有记录也是），1 无法读取本地记录，2 还没有登陆，64 参数错误或没有记住账号 NAME\n";

// The build gives the project's version, so that the package, the page and this line cannot differ.
extern const char kVersion[] = "ravo " RAVO_VERSION "\n";

bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

const char* ExhaustiveRangeProblem(std::int64_t from, std::int64_t count) {
  if (count < 1 || count > kMaxExhaustiveCount) return "--exhaustive 的数量是 1 到 10000000 之间的数字";
  if (from < 1) return "--exhaustive 的起始店铺 ID 至少是 1";
  if (from > kMaxShopId - count) return "--exhaustive 的店铺 ID 超出范围：起始 ID 加数量不能超过 18 位数字";
  return nullptr;
}

namespace {

template <class Options>
ArgumentsRead<Options> Problem(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

}  // namespace

ArgumentsRead<std::string> ReadSignInArguments(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].rfind("-", 0) == 0) return Problem<std::string>("run signin 需要一个店铺文件");
  return {args[0], {}};
}

ArgumentsRead<GiftArguments> ReadGiftArguments(const std::vector<std::string>& args) {
  GiftArguments read;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--all-packages") {
      read.allPackages = true;
    } else if (args[i] == "--exhaustive") {
      if (i + 2 >= args.size() || !IsNumber(args[i + 1]) || !IsNumber(args[i + 2]))
        return Problem<GiftArguments>("--exhaustive 需要两个数字：起始店铺 ID 和数量");
      read.exhaustive = ExhaustiveRange{TextToInt(args[i + 1]), TextToInt(args[i + 2])};
      if (const char* problem = ExhaustiveRangeProblem(read.exhaustive->from, read.exhaustive->count))
        return Problem<GiftArguments>(problem);
      i += 2;
    } else if (args[i].rfind("-", 0) == 0) {
      return Problem<GiftArguments>("未知选项 " + args[i]);
    } else {
      rest.push_back(args[i]);
    }
  }
  if (read.exhaustive ? !rest.empty() : rest.size() != 1)
    return Problem<GiftArguments>(read.exhaustive ? "--exhaustive 不能同时给出店铺文件" : "run gifts 需要一个店铺文件");
  if (!read.exhaustive) read.file = rest[0];
  return {std::move(read), {}};
}

ArgumentsRead<TrialArguments> ReadTrialArguments(const std::vector<std::string>& args) {
  TrialArguments read;
  TrialFilterSettings& filters = read.filters;
  TrialApplySettings& apply = read.apply;
  apply.intervalSeconds = kMinTrialIntervalSeconds;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    const std::string value = hasValue ? args[i + 1] : std::string();
    if (arg == "--follow-product") {
      apply.followProduct = true;
      continue;
    }
    if (arg == "--random-interval") {
      apply.randomInterval = true;
      continue;
    }
    if (arg != "--type" && arg != "--category" && arg != "--keep" && arg != "--drop" && arg != "--days" &&
        arg != "--min-count" && arg != "--interval")
      return Problem<TrialArguments>("未知选项 " + arg);
    if (!hasValue) return Problem<TrialArguments>(arg + " 需要一个值");
    ++i;
    if (arg == "--type") {
      if (value != "1" && value != "3" && value != "5") return Problem<TrialArguments>("--type 只能是 1、3 或 5");
      read.type = value;
    } else if (arg == "--category") {
      const std::int64_t n = IsNumber(value) ? TextToInt(value) : 0;
      if (n < 1 || n > 12) return Problem<TrialArguments>("--category 是 1 到 12 的数字");
      read.categories[static_cast<size_t>(n - 1)] = read.anyCategory = true;
    } else if (arg == "--keep" || arg == "--drop") {
      if (filters.keywordOn) return Problem<TrialArguments>("--keep 和 --drop 只能给出一个");
      filters.keywordOn = true;
      filters.keepMatches = arg == "--keep";
      filters.keywords = value;
    } else if (!IsNumber(value)) {
      return Problem<TrialArguments>(arg + " 需要一个数字");
    } else if (arg == "--days") {
      filters.daysOn = true;
      filters.days = TextToInt(value);
    } else if (arg == "--min-count") {
      filters.countOn = true;
      filters.minimumCount = TextToInt(value);
    } else {
      // The store refuses applications that come faster than this.
      apply.intervalSeconds = std::max<std::int64_t>(TextToInt(value), kMinTrialIntervalSeconds);
    }
  }
  return {std::move(read), {}};
}

ArgumentsRead<HistoryArguments> ReadHistoryArguments(const std::vector<std::string>& args) {
  HistoryArguments read;
  bool daysGiven = false, formatGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json" || arg == "--csv") {
      if (formatGiven) return Problem<HistoryArguments>("--json 和 --csv 只能给出一个");
      formatGiven = true;
      read.format = arg == "--json" ? HistoryFormat::Json : HistoryFormat::Csv;
    } else if (arg == "--account") {
      if (read.account) return Problem<HistoryArguments>("--account 只能给出一次");
      if (i + 1 == args.size() || args[i + 1].empty()) return Problem<HistoryArguments>("--account 需要一个账号名");
      read.account = args[++i];
    } else if (arg == "--days") {
      if (daysGiven) return Problem<HistoryArguments>("--days 只能给出一次");
      daysGiven = true;
      const std::string value = i + 1 < args.size() ? args[++i] : std::string();
      const std::int64_t n = IsNumber(value) ? TextToInt(value) : 0;
      if (n < 1 || n > kMaxHistoryDays) return Problem<HistoryArguments>("--days 是 1 到 3660 的数字");
      read.days = static_cast<int>(n);
    } else if (arg.rfind("-", 0) == 0) {
      return Problem<HistoryArguments>("未知选项 " + arg);
    } else {
      return Problem<HistoryArguments>("history 不带其他参数：" + arg);
    }
  }
  return {std::move(read), {}};
}

}  // namespace ravo::cli
