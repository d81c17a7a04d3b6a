#pragma once
// What the program tells the person in a notification, and which of its notices the person wants.
// The texts are made here once, for the window and the terminal alike.
//
// Thread contract: plain functions of their arguments, any thread; LoadNoticeSwitches and
// ClaimLoginReminder read (and the latter writes) the settings file as SettingsFile does.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "notify/Notifier.h"
#include "settings/SettingsFile.h"

namespace ravo {

class RecordStores;

// The key of the action a login notice offers: a click on the notice chooses it too.
inline constexpr char kLoginActionKey[] = "default";
inline constexpr char kLoginActionLabel[] = "扫码登陆";

// The section of the settings file that turns each notice off ("0"); every notice is on otherwise.
inline constexpr std::string_view kNotifySection = "notify";

struct NoticeSwitches {
  bool loginEnded = true;
  bool throttled = true;
  bool summary = true;
};
NoticeSwitches LoadNoticeSwitches(const std::filesystem::path& settingsPath);

// The store has ended the login of `account`: scanning a new code is what mends it.
Notification LoginEndedNotice(std::string_view account);

// How long a process that sent the login notice stays to hear its action: the action reaches only
// the process that sent the notice, and once that has ended a click on it does nothing. A person at
// the computer sees a notice within a minute or two; one who is away is not back within any wait a
// timer's pass can afford. The wait happens at most once a day (the reminder's own bound), and the
// pass that waits has no login to work with anyway, so the gift pass after a sign-in pass loses
// nothing it could have done in those minutes.
inline constexpr std::chrono::seconds kLoginActionWait{120};

// While a login stays ended, one reminder a local calendar day: due when none went out since the
// login was made, or the last one went out on an earlier day. A login not ended is never due.
bool LoginReminderDue(const LoginHealth& health, std::chrono::sys_seconds now);
// Takes today's reminder for the account when it is due, noting it in the account's health in the
// same locked change: true when the caller is to send it. Two passes that find the login ended at
// once (the window's and the timer's) send one reminder between them.
bool ClaimLoginReminder(const std::filesystem::path& settingsPath, std::string_view accountKey,
                        std::chrono::sys_seconds now);

// A pass the store's throttling paused: how far it got, and from when another try is worth it.
struct PausedPass {
  PassKind kind = PassKind::Gifts;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::chrono::sys_seconds retryAt{};
};
// `now` tells whether the time to try again is today (a clock time) or a later day (with its date).
Notification PausedPassNotice(const PausedPass& paused, std::chrono::sys_seconds now);

// What a pass did, in the words of a summary's line, and how it ended when it did not complete:
// "礼包 300/300 家店铺，领取 12 个，京豆 60，2 家失败".
std::string PassLine(PassKind kind, const PassHealth& pass);

// What the ledger says of a day so far: the beans every source brought in that day, and the
// balance seen last, that day or before.
struct LedgerDay {
  std::string day;  // "2027-01-04"
  std::int64_t beans = 0;
  std::optional<std::int64_t> balance;
  std::string balanceAt;  // the moment it was seen, as the ledger keeps it
};
// Today as the ledger's days are written ("2027-01-04"), by the local clock.
std::string LedgerToday();
// The day `today` of the account's open records, with the last balance of the year up to it;
// nothing when the records are closed or cannot be read. It reads the disk: a worker's call.
std::optional<LedgerDay> ReadLedgerDay(const RecordStores& records, const std::string& today);
// "今日共得京豆 60，余额 3400（09:30 查得）": a balance of an earlier day says its date, and
// one never seen is left out.
std::string LedgerDayLine(const LedgerDay& day);

// One account's passes of a run, for the run's summary.
struct AccountRun {
  std::string account;  // the nick name
  std::vector<std::pair<PassKind, PassHealth>> passes;
  // The account's day as the ledger had it after the run, when its records could be read.
  std::optional<LedgerDay> day;
};
// The passes of the timer's run `run` among the last passes kept in an account's health.
AccountRun PassesOfRun(std::string account, const LoginHealth& health, std::string_view run);
// One notification for the whole run, one line per account: beans gained, shops done, failures,
// and the account's day from the ledger when it is known.
// Nothing when no pass of the run got to work: a run whose every pass found the login ended has
// the login's reminder for its notice, at most once a day, not a summary each time as well.
std::optional<Notification> RunSummaryNotice(const std::vector<AccountRun>& accounts);

}  // namespace ravo
