#pragma once
// What the program tells the person in a notification, and which of its notices the person wants.
// The texts are made here once, for the window and the terminal alike.
//
// Thread contract: plain functions of their arguments, any thread; LoadNoticeSwitches reads the
// settings file as SettingsFile does.
#include <filesystem>
#include <string_view>

#include "notify/Notifier.h"

namespace ravo {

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

}  // namespace ravo
