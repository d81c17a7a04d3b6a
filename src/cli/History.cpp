#include "cli/History.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>

#include "cli/Passes.h"
#include "cli/PrintableStream.h"
#include "cli/Progress.h"
#include "cli/StoredLogin.h"
#include "records/LedgerText.h"
#include "settings/SettingsFile.h"

namespace ravo::cli {
namespace {

using JsonValue = nlohmann::ordered_json;
using std::chrono::year_month_day;

// Eighths of a cell, from one to seven; a whole cell is kFull.
constexpr const char* kEighths[] = {"▏", "▎", "▍", "▌", "▋", "▊", "▉"};
constexpr const char kFull[] = "█";
// Narrower than this, a bar says too little to be worth the day's numbers beside it.
constexpr int kMinBarWithNumbers = 10;

std::string Padded(const std::string& text, int columns, bool right) {
  const int missing = std::max(0, columns - TerminalColumns(text));
  return right ? std::string(static_cast<size_t>(missing), ' ') + text : text + std::string(static_cast<size_t>(missing), ' ');
}

// The bar of `beans` in a bar of `width` cells that the day of `most` beans fills: eighths,
// rounded, and at least one for a day that brought any.
std::string Bar(std::int64_t beans, std::int64_t most, int width) {
  if (beans <= 0 || most <= 0 || width <= 0) return {};
  const __int128 scaled = (static_cast<__int128>(beans) * width * 8 + most / 2) / most;
  const long long eighths = std::clamp<long long>(static_cast<long long>(scaled), 1, static_cast<long long>(width) * 8);
  std::string bar;
  for (long long i = 0; i < eighths / 8; ++i) bar += kFull;
  if (eighths % 8 != 0) bar += kEighths[eighths % 8 - 1];
  return bar;
}

// A day's numbers beside its bar, each in a column as wide as the range's widest.
struct NumberColumns {
  size_t giftList = 1, probe = 1, signIn = 1, applications = 1, accepted = 1, balance = 0, beans = 1;

  explicit NumberColumns(const std::vector<DayTotals>& days) {
    for (const DayTotals& day : days) {
      giftList = std::max(giftList, std::to_string(day.giftListBeans).size());
      probe = std::max(probe, std::to_string(day.probeBeans).size());
      signIn = std::max(signIn, std::to_string(day.signInBeans).size());
      applications = std::max(applications, std::to_string(day.applications).size());
      accepted = std::max(accepted, std::to_string(day.accepted).size());
      if (day.hasBalance) balance = std::max(balance, std::to_string(day.balance).size());
      beans = std::max(beans, std::to_string(DayBeans(day)).size());
    }
  }

  std::string Of(const DayTotals& day) const {
    const auto field = [](std::int64_t value, size_t width) { return Padded(std::to_string(value), static_cast<int>(width), true); };
    std::string text = "礼包 " + field(day.giftListBeans, giftList) + "  穷举 " + field(day.probeBeans, probe) + "  签到 " +
                       field(day.signInBeans, signIn) + "  申请 " + field(day.applications, applications) + " 成功 " +
                       field(day.accepted, accepted);
    if (day.hasBalance) text += "  余额 " + field(day.balance, balance);
    return text;
  }
};

}  // namespace

// Written field by field rather than built as a document: a day is dates and numbers alone, and a
// year of them is then a few hundred appends rather than as many objects.
std::string HistoryJson(const std::string& account, const std::vector<DayTotals>& days) {
  // A day read back from the file is the file's text: anything but a plain date is escaped.
  const auto quoted = [](const std::string& text) {
    if (text.find_first_not_of("0123456789-") == std::string::npos) return '"' + text + '"';
    return JsonValue(text).dump(-1, ' ', false, JsonValue::error_handler_t::replace);
  };
  std::string out = "{\"account\":" + quoted(account);
  out += ",\"from\":";
  out += days.empty() ? "null" : quoted(days.front().day);
  out += ",\"to\":";
  out += days.empty() ? "null" : quoted(days.back().day);
  out += ",\"days\":[";
  out.reserve(out.size() + days.size() * 170 + 3);
  const auto number = [&out](const char* key, std::int64_t value) {
    out += key;
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  };
  for (const DayTotals& day : days) {
    if (&day != &days.front()) out += ',';
    out += "{\"day\":" + quoted(day.day);
    number(",\"gift_list_beans\":", day.giftListBeans);
    number(",\"probe_beans\":", day.probeBeans);
    number(",\"sign_in_beans\":", day.signInBeans);
    number(",\"beans\":", DayBeans(day));
    number(",\"applications\":", day.applications);
    number(",\"accepted\":", day.accepted);
    if (day.hasBalance) number(",\"balance\":", day.balance);
    else out += ",\"balance\":null";
    out += '}';
  }
  out += "]}\n";
  return out;
}

void PrintHistoryBars(std::ostream& out, const std::vector<DayTotals>& days, int columns, bool colour) {
  const NumberColumns numbers(days);
  std::int64_t most = 0;
  int numbersWidth = 0;
  for (const DayTotals& day : days) {
    most = std::max(most, DayBeans(day));
    numbersWidth = std::max(numbersWidth, TerminalColumns(numbers.Of(day)));
  }
  // "2027-01-04  123 " and then the bar.
  const int before = 10 + 2 + static_cast<int>(numbers.beans) + 1;
  int width = columns - before - 2 - numbersWidth;
  const bool besideBar = width >= kMinBarWithNumbers;
  if (!besideBar) width = columns - before;
  for (const DayTotals& day : days) {
    const std::string head = day.day + "  " + Padded(std::to_string(DayBeans(day)), static_cast<int>(numbers.beans), true);
    if (width < 1) {
      out << FitToColumns(head, columns) << "\n";
      continue;
    }
    const std::string bar = Bar(DayBeans(day), most, width);
    out << head << " ";
    if (!bar.empty()) {
      if (colour) WriteControls(out, "\x1b[33m");
      out << bar;
      if (colour) WriteControls(out, "\x1b[0m");
    }
    if (besideBar) out << std::string(static_cast<size_t>(width - TerminalColumns(bar)), ' ') << "  " << numbers.Of(day);
    out << "\n";
  }
}

namespace {

// The account the history is of: the one named, else the one remembered. 0 with it found; else the
// exit code, once the command has said why.
int ChooseAccount(CommandContext& context, const HistoryArguments& args, RememberedAccount& account) {
  std::optional<std::vector<RememberedAccount>> chosen = ChosenAccounts(context, args.account);
  if (!chosen) return kExitUsage;
  std::vector<RememberedAccount>& remembered = *chosen;
  if (remembered.empty()) {
    *context.err << "ravo: 还没有登陆，请先运行 ravo login\n";
    return kExitLoginNeeded;
  }
  if (remembered.size() > 1) {
    *context.err << "ravo: 记住了 " << remembered.size()
                 << " 个账号，history 需要 --account NAME（ravo accounts 列出记住的账号）\n";
    return kExitUsage;
  }
  account = std::move(remembered.front());
  return kExitDone;
}

}  // namespace

int HistoryCommand(CommandContext& context, const HistoryArguments& args) {
  RememberedAccount account;
  if (const int code = ChooseAccount(context, args, account); code != kExitDone) return code;

  const std::chrono::sys_days today{LocalDay(Now(context))};
  const year_month_day first{today - std::chrono::days{args.days - 1}};
  std::vector<DayTotals> written;
  // A records file is made by a pass; looking at the history makes none.
  const std::filesystem::path file =
      context.settingsPath.empty() ? std::filesystem::path() : context.settingsPath.parent_path() / kRecordsFileName;
  std::error_code error;
  const bool recorded = !file.empty() && std::filesystem::exists(file, error);
  if (recorded) {
    RecordStores records;
    const RecordStores::OpenOutcome opened = records.OpenToRead(file, account.nickName);
    if (opened.status == RecordStores::OpenStatus::Failed) {
      *context.err << "ravo: 无法打开本地记录文件（" << opened.problem << "）\n";
      return kExitFailed;
    }
    RecordStores::DaysOutcome read = records.ReadDays(DayText(first), DayText(year_month_day{today}));
    if (read.status != RecordStores::ReadStatus::Read) {
      *context.err << "ravo: 无法读取本地记录\n";
      return kExitFailed;
    }
    written = std::move(read.days);
  }
  const std::vector<DayTotals> days = EveryDay(written, year_month_day{today}, args.days);

  std::ostream& out = *context.out;
  if (args.format == HistoryFormat::Json) {
    out << HistoryJson(account.nickName, days);
    return kExitDone;
  }
  if (args.format == HistoryFormat::Csv) {
    out << LedgerCsv(days);
    return kExitDone;
  }
  out << "账号 " << OneLine(account.nickName) << "：最近 " << args.days << " 天（" << days.front().day << " 至 "
      << days.back().day << "）";
  if (written.empty()) {
    out << "没有记录\n";
    return kExitDone;
  }
  out << "\n";
  const int asked = context.terminalColumns ? context.terminalColumns() : 0;
  PrintHistoryBars(out, days, asked > 0 ? asked : 80, context.terminal && !context.noColour);

  DayTotals sum;
  const DayTotals* lastBalance = nullptr;
  for (const DayTotals& day : days) {
    sum.giftListBeans += day.giftListBeans;
    sum.probeBeans += day.probeBeans;
    sum.signInBeans += day.signInBeans;
    sum.applications += day.applications;
    sum.accepted += day.accepted;
    if (day.hasBalance) lastBalance = &day;
  }
  out << "合计 " << DayBeans(sum) << " 京豆（礼包 " << sum.giftListBeans << "，穷举 " << sum.probeBeans << "，签到 "
      << sum.signInBeans << "），申请试用 " << sum.applications << " 次，成功 " << sum.accepted << " 次";
  out << "\n";
  if (lastBalance) out << "最近看到的余额 " << lastBalance->balance << "（" << lastBalance->balanceAt << "）\n";
  return kExitDone;
}

}  // namespace ravo::cli
