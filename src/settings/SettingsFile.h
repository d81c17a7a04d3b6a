#pragma once
// The settings file: a Windows-style profile (INI) file in GBK, read and written key by key. Every
// read and write opens the file anew, so a hand edit between two writes is never overwritten by a
// stale copy. The window and terminal commands may change the file at the same moment: every
// change loads, changes and saves under one lock (SettingsLock), so neither loses the other's keys.
//
// Safe to use from any thread; changes from several threads are serialised by the same lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/HostRoles.h"

namespace ravo {

// A value read back is cut to this many bytes of its GBK form, as the profile API's buffer does.
inline constexpr size_t kProfileValueLimit = 10239;

inline constexpr std::string_view kLoginSection = "登陆信息";
inline constexpr std::string_view kHostsSection = "hosts";

// The lines of one profile file, held as UTF-8. Section and key names match without regard to the
// case of ASCII letters; the first matching section and key win.
class ProfileFile {
 public:
  // Accepts GBK bytes, and UTF-8 bytes for a file someone edited with a UTF-8 editor.
  static ProfileFile Parse(std::string_view bytes);
  // An absent or unreadable file gives an empty profile.
  static ProfileFile Load(const std::filesystem::path& path);

  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::vector<std::pair<std::string, std::string>> Section(std::string_view section) const;
  // Creates the section and the key when missing, replaces the value otherwise. Line breaks in the
  // value are turned into blanks: a value must never be able to add lines or sections to the file.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Every section of that name, with its keys and the comments inside it.
  void RemoveSection(std::string_view section);

  // GBK bytes with CR LF line ends.
  std::string Serialize() const;
  // Writes a temporary file beside `path` and renames it over `path`, so a crash mid-write leaves
  // either the old file or the new one. Creates a missing directory, private to the user (0700);
  // the file is the user's alone (0600). Hold a SettingsLock across the Load that came before.
  bool Save(const std::filesystem::path& path) const;

 private:
  std::vector<std::string> lines_;
};

// The settings file's own lock, held from the load to the save of a change: an exclusive flock on
// "<file>.lock" beside it (created 0600, never removed, so every process locks the same file). The
// wait is bounded, since the window saves on its own thread when it closes: the lock is only ever
// held for one load and save, so after the wait its holder is taken to be stuck and the change goes
// ahead without it rather than be lost. Also goes ahead when no lock file can be made (a read-only
// directory, where the save fails anyway).
inline constexpr std::chrono::milliseconds kSettingsLockWait{1000};

class SettingsLock {
 public:
  explicit SettingsLock(const std::filesystem::path& path, std::chrono::milliseconds wait = kSettingsLockWait);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key, std::string_view fallback);
bool WriteProfileString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view value);

// The two boxes of the exhaustive gift mode, as texts.
struct ModeSettings {
  std::string startId;
  std::string count;
};

// Absent file, section or key give an empty start id and a count of "1000".
ModeSettings LoadModeSettings(const std::filesystem::path& path);
// The start id is written only when its text is not empty, with every space removed; the count is
// always written as it stands.
void SaveModeSettings(const std::filesystem::path& path, std::string_view startIdText,
                      std::string_view countText);
// Called after each successful login. The cookie text is the account's whole session, so it is
// never written out: the "cookies" key is written empty, which also wipes a value an older version
// may have left in the file.
void SaveSessionCookies(const std::filesystem::path& path, std::string_view cookies);

// The accounts whose sessions the keyring keeps for the window and the terminal commands, one item
// per account. Only their names are written here, never a session:
//
//   [登陆信息]
//   remember=1
//   account=<nick name>      the account used last: the one a program that knows one account reads
//   accountkey=<key>
//   [accounts]
//   1=<key>                  every account, in the order they were first logged in
//   2=<key>
//
// A file with remember=1 and no [accounts] section (written before the list) names the one account
// of its login lines; the list is written out at its first change.
//
// A nick name is outside text, and the file does not keep every text as it is (blanks at either
// end, quotes around it, line breaks, characters GBK lacks), so the keyring item is found by the key:
// the nick name's UTF-8 bytes with all but letters, digits and "-._~" written as %XX. It survives
// the file exactly and gives the nick name back. A plain nick name is its own key.
struct RememberedAccount {
  std::string nickName;  // as the store gave it
  std::string key;       // the keyring item's account attribute
  bool operator==(const RememberedAccount&) const = default;
};
std::string RememberedAccountKey(std::string_view nickName);
// Every remembered account, in the list's order; none when the file does not say remember=1. A file
// without "accountkey" (written before it existed) names the account by "account" alone, which is
// then also the key its item was kept under.
std::vector<RememberedAccount> LoadRememberedAccounts(const std::filesystem::path& path);
// The account used last (the first of the list when the login lines name none of it): the window's.
std::optional<RememberedAccount> LoadRememberedAccount(const std::filesystem::path& path);
// The remembered account of that nick name, else of that key.
std::optional<RememberedAccount> FindRememberedAccount(const std::filesystem::path& path, std::string_view name);

enum class RememberOutcome {
  Added,    // a new account, at the list's end
  Renewed,  // already remembered: it keeps its place
  Failed,   // the file could not be written, or would not give the same account back
};
// Adds the account, or renews it, and makes it the one used last; under one SettingsLock.
RememberOutcome AddRememberedAccount(const std::filesystem::path& path, std::string_view nickName);
// The same, true unless it failed.
bool SaveRememberedAccount(const std::filesystem::path& path, std::string_view nickName);
// The account of that key is no longer remembered (the one used last becomes the list's first);
// false when the file could not be written. Its health stays: ForgetLoginHealth.
bool ForgetRememberedAccount(const std::filesystem::path& path, std::string_view key);
// The same for the account used last.
void ForgetRememberedAccount(const std::filesystem::path& path);
// None is remembered: remember=0, the names cleared.
void ForgetAllRememberedAccounts(const std::filesystem::path& path);

// How a remembered login stands, for the person and for the notices: kept beside remember=1 in a
// section of its own per account, "[health <key>]", outside the keyring, since none of it is a
// secret. The section is named by the account's key, never by the nick name itself; section names
// match without regard to case, so the key's capital letters are written as %XX there too, and
// "Jd" and "jd" keep apart.
//
// Times are written as ISO 8601 local time with the offset ("2027-01-04T08:12:00+08:00"): a person
// reads them as the clock showed them, and a script or another time zone still reads them exactly.
enum class PassKind { SignIn, Gifts, Trials };
inline constexpr std::size_t kPassKindCount = 3;
enum class PassResult { Completed, Stopped, Failed, LoginEnded, Throttled };

// The key a pass kind is kept under ("signin", "gifts", "trials"), and a result's word ("completed",
// "stopped", "failed", "login-ended", "throttled"): the file's and the JSON's names alike.
const char* PassKindName(PassKind kind);
const char* PassResultName(PassResult result);

struct PassHealth {
  std::chrono::sys_seconds at{};
  PassResult result = PassResult::Completed;
  std::int64_t done = 0;   // items the pass got to
  std::int64_t total = 0;  // items it was to do
  std::int64_t gained = 0;  // gift packages drawn, sign-ins that yielded, trials applied for
  std::int64_t beans = 0;   // beans of the drawn packages
  std::int64_t failed = 0;
  // The daily timer's run the pass was part of (systemd's invocation id), so that the run's last
  // step finds its passes; empty for a pass of its own.
  std::string run;
  bool operator==(const PassHealth&) const = default;
};

struct LoginHealth {
  std::optional<std::chrono::sys_seconds> made;       // the login was made (a QR scan)
  std::optional<std::chrono::sys_seconds> confirmed;  // the store last said it knows the session
  std::optional<std::chrono::sys_seconds> ended;      // the store was found to have ended it
  std::optional<std::chrono::sys_seconds> reminded;   // the last reminder that it has ended
  std::array<std::optional<PassHealth>, kPassKindCount> passes;  // the last pass of each kind
  bool operator==(const LoginHealth&) const = default;
};

std::string HealthTimeText(std::chrono::sys_seconds at);
// Nothing for a text that is no such time (a hand edit, an older file).
std::optional<std::chrono::sys_seconds> ReadHealthTime(std::string_view text);

std::string HealthSection(std::string_view accountKey);
// An absent file, section or value gives an empty health; a value that cannot be read is absent.
LoginHealth LoadLoginHealth(const std::filesystem::path& path, std::string_view accountKey);
// Loads the account's health, lets `change` change it, and saves it, all under one SettingsLock, so
// that a decision taken on the health (has today's reminder gone out?) holds for the process that
// took it. `change` returns false to leave the file as it was. False when nothing was saved.
bool UpdateLoginHealth(const std::filesystem::path& path, std::string_view accountKey,
                       const std::function<bool(LoginHealth&)>& change);
// A new login: made and confirmed now, nothing ended or reminded; the last passes stay.
bool NoteLoginMade(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now);
// The store knows the session: it is no longer ended.
bool NoteLoginConfirmed(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now);
// The store no longer knows it; the first time it was found so stays.
bool NoteLoginEnded(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now);
bool NotePass(const std::filesystem::path& path, std::string_view accountKey, PassKind kind, const PassHealth& pass);
// The account is no longer remembered: its health goes with it.
void ForgetLoginHealth(const std::filesystem::path& path, std::string_view accountKey);

// Built-in host roles with the [hosts] section of the file applied.
HostRoles LoadHostRoles(const std::filesystem::path& path);

// Where the settings file is, and why there is none.
struct ConfigLocation {
  // Empty when no settings file may be used: the program then runs on its built-in settings and
  // keeps no file (settings and records alike).
  std::filesystem::path file;
  // Why not, as a message for the user (UTF-8); empty when a file is used.
  std::string problem;
};

// What the choice of the settings file depends on; every member may be empty.
struct ConfigPlaces {
  std::filesystem::path programDir;     // the program's directory, when the user may write there
  std::string xdgConfigHome;            // $XDG_CONFIG_HOME
  std::string home;                     // $HOME
  std::string accountHome;              // the account's home directory in the password database
  std::filesystem::path tempDir;        // the system's temporary directory
  // Where an installed program lives: its directory belongs to the package, even for a user (root)
  // who may write there, so the settings never go there.
  std::filesystem::path installedDir;
};

// "config.ini" beside the program; when that directory cannot be written, the per-user
// configuration directory (from $XDG_CONFIG_HOME, $HOME, or the account's home directory). Only
// without any home does it fall back to a directory of the user's own under the temporary
// directory, which others can write: that directory must be private (created 0700, owned by the
// user, nobody else may enter it), and so must the settings file in it; otherwise none is used.
ConfigLocation ChooseConfigLocation(const ConfigPlaces& places);
// The same for this process.
ConfigLocation DefaultConfigLocation();

}  // namespace ravo
