#include "notify/Notices.h"

#include <optional>
#include <string>

#include "settings/SettingsFile.h"

namespace ravo {
namespace {

// A switch is off only when it says 0; a missing or unreadable value keeps the notice.
bool SwitchOn(const ProfileFile& profile, std::string_view key) {
  const std::optional<std::string> value = profile.Get(kNotifySection, key);
  return !value || *value != "0";
}

}  // namespace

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
  notice.body = "京东已结束账号 " + std::string(account) + " 的登陆，每日任务无法进行。扫码登陆后即可恢复。";
  notice.actions.push_back({kLoginActionKey, kLoginActionLabel});
  // It waits for the person: a reminder that vanished unseen would not be one.
  notice.expireMs = 0;
  return notice;
}

}  // namespace ravo
