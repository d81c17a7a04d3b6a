/*
 * Turns stored login, pass and ledger records into the Chinese texts of desktop notifications and
 * decides whether one is due; sending is left to the caller. A reminder or a pause is built from
 * one record and the current time, with days compared in local time. A run's summary passes
 * through several steps: the passes marked with that run are picked out per account, the day's
 * ledger figures may be attached, and all accounts are joined into one body. No state is kept
 * between calls; the day's reminder is remembered through the login health stored at the settings
 * path.
 */
#include "notify/Notices.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include "records/LedgerText.h"
#include "records/RecordStores.h"
#include "settings/SettingsFile.h"
#include "text/PrintableText.h"

namespace ravo {
namespace {

// A switch is off only when it says 0; a missing or unreadable value keeps the notice.
bool SwitchOn(const ProfileFile& profile, std::string_view key) {
  const std::optional<std::string> value = profile.Get(kNotifySection, key);
  return !value || *value != "0";
}

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  bool SameDay(const LocalTime& other) const { return year == other.year && month == other.month && day == other.day; }
};

// A failed conversion gives all zeros, which no real date does, since months are counted from 1
// here. The C fields are shifted for that: tm_year 127 and tm_mon 0 become 2027 and 1.
LocalTime LocalTimeOf(std::chrono::sys_seconds at) {
  const std::time_t seconds = static_cast<std::time_t>(at.time_since_epoch().count());
  std::tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

const char* KindLabel(PassKind kind) {
  switch (kind) {
    case PassKind::SignIn:
      return "签到";
    case PassKind::Gifts:
      return "领取礼包";
    case PassKind::Trials:
      return "申请试用";
  }
  return "";
}

}  // namespace

// The parts are appended in a fixed order: counts, failures if there were some, then how the pass
// ended. A sign-in with done 18, total 20, gained 5, failed 2 and result Stopped reads "签到 18/20
// 家店铺，5 家有收获，2 家失败（已中止）".
std::string PassLine(PassKind kind, const PassHealth& pass) {
  const std::string of = std::to_string(pass.done) + "/" + std::to_string(pass.total);
  std::string words;
  switch (kind) {
    case PassKind::SignIn:
      words = "签到 " + of + " 家店铺，" + std::to_string(pass.gained) + " 家有收获";
      break;
    case PassKind::Gifts:
      words = "礼包 " + of + " 家店铺，领取 " + std::to_string(pass.gained) + " 个，京豆 " + std::to_string(pass.beans);
      break;
    case PassKind::Trials:
      words = "试用 " + of + " 件，申请成功 " + std::to_string(pass.gained) + " 件";
      break;
  }
  if (pass.failed > 0) words += "，" + std::to_string(pass.failed) + (kind == PassKind::Trials ? " 件失败" : " 家失败");
  switch (pass.result) {
    case PassResult::Completed:
      break;
    case PassResult::Stopped:
      words += "（已中止）";
      break;
    case PassResult::Failed:
      words += "（未完成）";
      break;
    case PassResult::LoginEnded:
      words += "（登陆已失效）";
      break;
    case PassResult::Throttled:
      words += "（京东限制了请求）";
      break;
  }
  return words;
}

NoticeSwitches LoadNoticeSwitches(const std::filesystem::path& settingsPath) {
  NoticeSwitches switches;
  if (settingsPath.empty()) return switches;
  const ProfileFile profile = ProfileFile::Load(settingsPath);
  switches.loginEnded = SwitchOn(profile, "login");
  switches.throttled = SwitchOn(profile, "throttle");
  switches.summary = SwitchOn(profile, "summary");
  return switches;
}

Notification LoginEndedNotice(std::string_view account) {
  Notification notice;
  notice.summary = "青禾坊ravo：登陆已失效";
  notice.body = "京东已结束账号 " + PrintableText(account) + " 的登陆，每日任务无法进行。扫码登陆后即可恢复。";
  // The key is what reaches the action handler when the button is chosen; the label is only shown.
  notice.actions.push_back({kLoginActionKey, kLoginActionLabel});
  // It waits for the person: a reminder that vanished unseen would not be one.
  notice.expireMs = 0;
  return notice;
}

bool LoginReminderDue(const LoginHealth& health, std::chrono::sys_seconds now) {
  if (!health.ended) return false;
  // Only a new login takes the day's reminder back: a store that forgets and finds the session
  // again by turns must not make one reminder a turn.
  if (!health.reminded) return true;
  // A clock set back (or a reminded time from the future in a hand-edited file) is not today.
  return *health.reminded > now || !LocalTimeOf(*health.reminded).SameDay(LocalTimeOf(now));
}

bool ClaimLoginReminder(const std::filesystem::path& settingsPath, std::string_view accountKey,
                        std::chrono::sys_seconds now) {
  // Check and mark act on the same record within one update, so the decision does not rest on
  // health read earlier. After a claim at 09:00, another at 15:00 the same day finds the reminder
  // not due.
  return UpdateLoginHealth(settingsPath, accountKey, [now](LoginHealth& health) {
    if (!LoginReminderDue(health, now)) return false;
    health.reminded = now;
    return true;
  });
}

Notification PausedPassNotice(const PausedPass& paused, std::chrono::sys_seconds now) {
  const LocalTime retry = LocalTimeOf(paused.retryAt);
  char when[48];
  // The elapsed case comes first, so a retry time earlier today reads "现在" and not a clock time
  // already past. A retry at 14:05 reads "14:05 以后" on that day, and with its month and day when
  // seen the day before.
  if (paused.retryAt <= now)
    std::snprintf(when, sizeof when, "现在");
  else if (retry.SameDay(LocalTimeOf(now)))
    std::snprintf(when, sizeof when, "%02d:%02d 以后", retry.hour, retry.minute);
  else
    std::snprintf(when, sizeof when, "%d月%d日 %02d:%02d 以后", retry.month, retry.day, retry.hour, retry.minute);
  Notification notice;
  notice.summary = "青禾坊ravo：京东暂时限制了请求";
  notice.body = std::string(KindLabel(paused.kind)) + "已暂停：完成 " + std::to_string(paused.done) + "/" +
                std::to_string(paused.total) + "，" + when + "可以再试。";
  return notice;
}

std::string LedgerToday() {
  const std::chrono::year_month_day today = LocalDay(std::chrono::system_clock::now());
  return today.ok() ? DayText(today) : std::string();
}

std::optional<LedgerDay> ReadLedgerDay(const RecordStores& records, const std::string& today) {
  // LedgerToday gives an empty string when it has no valid day, and the cuts below need the full
  // form: "2027-01-04" becomes "2026-01-04".
  if (today.size() != 10) return std::nullopt;
  // A year back is as far as a balance is worth telling; the ledger's days cost one row each.
  const std::string yearBefore = std::to_string(std::atoi(today.substr(0, 4).c_str()) - 1) + today.substr(4);
  const RecordStores::DaysOutcome read = records.ReadDays(yearBefore, today);
  if (read.status != RecordStores::ReadStatus::Read) return std::nullopt;
  LedgerDay day;
  day.day = today;
  // Relies on the rows being in ascending order of day: only the last one can be today's. Without
  // a row for today, beans keeps its initial value.
  if (!read.days.empty() && read.days.back().day == today) day.beans = DayBeans(read.days.back());
  // Walks back from the newest row and stops at the first with a balance, so the balance may be
  // older than the beans beside it.
  for (auto it = read.days.rbegin(); it != read.days.rend(); ++it)
    if (it->hasBalance) {
      day.balance = it->balance;
      day.balanceAt = it->balanceAt;
      break;
    }
  return day;
}

std::string LedgerDayLine(const LedgerDay& day) {
  std::string line = "今日共得京豆 " + std::to_string(day.beans);
  if (!day.balance) return line;
  line += "，余额 " + std::to_string(*day.balance);
  // "2027-01-04 09:30:00": the time alone for today, the month and day before it otherwise.
  const std::string& at = day.balanceAt;
  // The shape is checked before the text is cut by position; a time in another form leaves the
  // balance without one.
  if (at.size() >= 16 && at[4] == '-' && at[7] == '-' && at[10] == ' ' && at[13] == ':') {
    std::string when = at.substr(11, 5);
    // For the day 2027-01-05, a balance read at "2027-01-04 09:30:00" gives "1月4日 09:30"; atoi
    // drops the leading zeros.
    if (at.compare(0, 10, day.day) != 0)
      when = std::to_string(std::atoi(at.substr(5, 2).c_str())) + "月" + std::to_string(std::atoi(at.substr(8, 2).c_str())) +
             "日 " + when;
    line += "（" + PrintableText(when) + " 查得）";
  }
  return line;
}

AccountRun PassesOfRun(std::string account, const LoginHealth& health, std::string_view run) {
  AccountRun found{std::move(account), {}, std::nullopt};
  // An empty run must match nothing, or passes stored without a run would be taken for this one's.
  if (run.empty()) return found;
  for (size_t kind = 0; kind < kPassKindCount; ++kind)
    if (const std::optional<PassHealth>& pass = health.passes[kind]; pass && pass->run == run)
      found.passes.emplace_back(static_cast<PassKind>(kind), *pass);
  return found;
}

std::optional<Notification> RunSummaryNotice(const std::vector<AccountRun>& accounts) {
  std::int64_t beans = 0;
  bool worked = false;
  std::string body;
  for (const AccountRun& account : accounts) {
    // An account with no pass in this run is left out entirely, its ledger figures included.
    if (account.passes.empty()) continue;
    std::string line;
    for (const auto& [kind, pass] : account.passes) {
      // Stays false only while each pass ended with the login and had nothing done; such a run
      // gets no summary.
      worked = worked || pass.result != PassResult::LoginEnded || pass.done > 0;
      // The amounts are the store's text: a sum past the type's range stays at its end.
      if (__builtin_add_overflow(beans, pass.beans, &beans))
        beans = pass.beans > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
      line += (line.empty() ? "" : "；") + PassLine(kind, pass);
    }
    if (account.day) line += "；" + LedgerDayLine(*account.day);
    if (!body.empty()) body += "\n";
    body += PrintableText(account.account) + "：" + line;
  }
  if (!worked) return std::nullopt;
  Notification notice;
  notice.summary = "青禾坊ravo：任务完成，京豆 +" + std::to_string(beans);
  notice.body = std::move(body);
  return notice;
}

}  // namespace ravo
