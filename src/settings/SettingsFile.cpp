/*
 * Keeps the program's settings, remembered accounts and login health in one INI file, and picks
 * the place where that file lives. ProfileFile holds the text as a list of lines, so comments and
 * unknown keys survive a load, change and save. Every writer follows the same order: take
 * SettingsLock, load, change the lines in memory, save the whole file; readers load without the
 * lock. The account and health functions are layers over Get, Section, Set and RemoveSection,
 * turning typed records into text values and back. SettingsLock is not recursive: a function that
 * takes it must not call another that does, since the second flock on a descriptor of its own
 * waits for the first.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <ctime>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fstream>
#include <thread>
#include <sstream>
#include <strings.h>
#include <unistd.h>

#include "text/Gbk.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

// Strips spaces and tabs only and returns a view into `s`, so the result lives no longer than the
// text it was cut from. The early return matters: for an all-blank line substr(npos) would throw.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Compares by length first, because the views are not null-terminated and strncasecmp needs a
// bound valid for both. Letter case is ignored for section names and keys alike, so anything that
// must tell "A" from "a" cannot rely on case here; HealthSection escapes capitals for this reason.
bool NamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The section name when the line is a section header.
std::optional<std::string_view> SectionHeader(std::string_view line) {
  // Text after the bracket is ignored: "[ login ] x" gives "login", and "[]" gives an empty name,
  // which is still a header and so still ends the section before it.
  line = TrimBlanks(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return TrimBlanks(line.substr(1, close - 1));
}

// Both views point into the line given to ParseKeyLine and must be copied before that line
// changes.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// Splits at the first '=', so "a=b=c" is key "a" with value "b=c". Blank lines, lines starting
// with ';' and lines without '=' hold no key. Callers test for a section header first, as "[x]=1"
// would pass here as a key.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  std::string_view trimmed = TrimBlanks(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  size_t eq = trimmed.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  std::string_view value = TrimBlanks(trimmed.substr(eq + 1));
  // One pair of matching quotes is dropped, which is how a value can keep blanks at its ends. The
  // length check keeps a lone quote from being taken as both ends of a pair.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return KeyLine{TrimBlanks(trimmed.substr(0, eq)), value};
}

// Cuts a value to the profile limit, measured on its GBK bytes and never inside a character.
std::string CutValue(std::string_view value) {
  // The limit counts encoded bytes, so the UTF-8 length says nothing here. A value that fits is
  // returned untouched, without a trip through GBK and back.
  std::string gbk = Utf8ToGbk(value);
  if (gbk.size() <= kProfileValueLimit) return std::string(value);
  size_t i = 0;
  while (i < gbk.size()) {
    unsigned char c = static_cast<unsigned char>(gbk[i]);
    size_t len = 1;
    if (c >= 0x81 && i + 1 < gbk.size()) {
      unsigned char d = static_cast<unsigned char>(gbk[i + 1]);
      // A lead byte followed by an ASCII digit byte starts a four-byte GB18030 character, any
      // other lead byte a two-byte one. If one byte of room is left and the next character needs
      // two, the loop stops before it and the result is one byte short of the limit.
      len = (d >= 0x30 && d <= 0x39) ? 4 : 2;
    }
    if (i + len > kProfileValueLimit) break;
    i += len;
  }
  return GbkToUtf8(std::string_view(gbk).substr(0, i));
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Creates what is missing of `dir`, every new level private to the user: the settings directory
// holds the account's name and its records. A directory that is already there keeps its mode (it
// may be the program's own directory, or the user's ~/.config).
bool CreatePrivateDirectories(const std::filesystem::path& dir) {
  // The recursion ends at an empty path, which is the parent of a relative name such as "a", at
  // the first level that exists, or at a root that is its own parent.
  if (dir.empty()) return true;
  struct stat info {};
  if (stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  if (errno != ENOENT) return false;
  const std::filesystem::path parent = dir.parent_path();
  if (parent != dir && !CreatePrivateDirectories(parent)) return false;
  // EEXIST counts as success because another process may have made the same level since the stat
  // above.
  return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

// A line break inside a value would start a new line in the file, which could read back as another
// key or a section header; each CR or LF becomes a space instead.
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace

// Accepts UTF-8, with or without a mark, and takes whatever is not valid UTF-8 as GBK, so the
// lines in memory are UTF-8 either way. A line break at the very end adds no empty last line, so
// repeated load and save does not grow the file. Both "\n" and "\r\n" endings are read; Serialize
// writes "\r\n".
ProfileFile ProfileFile::Parse(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string text = IsValidUtf8(bytes) ? std::string(bytes) : GbkToUtf8(bytes);
  ProfileFile file;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    file.lines_.emplace_back(line);
    start = end + 1;
  }
  return file;
}

// A file that cannot be opened gives an empty ProfileFile, the same as an empty file; callers then
// fall back to their defaults.
ProfileFile ProfileFile::Load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return Parse(bytes.str());
}

// The first matching key of the section wins. A key that is there without a value gives an empty
// string, while nullopt means the key or the section is missing; callers with defaults depend on
// that difference.
std::optional<std::string> ProfileFile::Get(std::string_view section, std::string_view key) const {
  bool inSection = false;
  bool seenSection = false;
  for (const std::string& line : lines_) {
    if (auto name = SectionHeader(line)) {
      // Only the first section of a name counts, as with the profile API.
      if (inSection) return std::nullopt;
      inSection = !seenSection && NamesEqual(*name, section);
      seenSection = seenSection || inSection;
      continue;
    }
    if (!inSection) continue;
    if (auto kv = ParseKeyLine(line); kv && NamesEqual(kv->key, key)) return CutValue(kv->value);
  }
  return std::nullopt;
}

// Lists the pairs in file order with the same rules as Get: first section of the name, first line
// of a repeated key, values cut to the limit. With "1=a", "2=b", "1=c" the result is 1=a and 2=b.
std::vector<std::pair<std::string, std::string>> ProfileFile::Section(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  bool inSection = false;
  for (const std::string& line : lines_) {
    if (auto name = SectionHeader(line)) {
      if (inSection) break;
      inSection = NamesEqual(*name, section);
      continue;
    }
    if (!inSection) continue;
    if (auto kv = ParseKeyLine(line)) {
      bool known = false;
      for (const auto& p : pairs) known = known || NamesEqual(p.first, kv->key);
      if (!known) pairs.emplace_back(std::string(kv->key), CutValue(kv->value));
    }
  }
  return pairs;
}

// Replaces the line that Get would find, so a value just set is the one read back, up to the
// length limit. The whole line is rewritten, and a missing section is appended at the end. The key
// goes in as given; only the value is freed of line breaks.
void ProfileFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string newLine = std::string(key) + "=" + OneLine(value);
  size_t sectionLine = lines_.size();
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = SectionHeader(lines_[i]); name && NamesEqual(*name, section)) {
      sectionLine = i;
      break;
    }
  }
  if (sectionLine == lines_.size()) {
    std::string header = "[";
    header.append(section).append("]");
    lines_.push_back(std::move(header));
    lines_.push_back(std::move(newLine));
    return;
  }
  // Remembers the last line with content so that a new key joins the others and not the blank
  // lines before the next header. For "[a]", "x=1", "", "[b]" it ends at 1, and the new line is
  // inserted at index 2.
  size_t lastContent = sectionLine;
  for (size_t i = sectionLine + 1; i < lines_.size(); ++i) {
    if (SectionHeader(lines_[i])) break;
    if (auto kv = ParseKeyLine(lines_[i]); kv && NamesEqual(kv->key, key)) {
      lines_[i] = std::move(newLine);
      return;
    }
    if (!TrimBlanks(lines_[i]).empty()) lastContent = i;
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), std::move(newLine));
}

// Drops each section of that name, not just the first, along with the comments in it. If a later
// duplicate stayed, Get would start answering from it once the first was gone.
void ProfileFile::RemoveSection(std::string_view section) {
  std::vector<std::string> kept;
  bool inSection = false;
  for (std::string& line : lines_) {
    if (auto name = SectionHeader(line)) inSection = NamesEqual(*name, section);
    if (!inSection) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
}

// Encodes the whole text in one go after joining the lines.
std::string ProfileFile::Serialize() const {
  std::string text;
  for (const std::string& line : lines_) text.append(line).append("\r\n");
  std::string bytes = Utf8ToGbk(text);
  // Text whose code starts with the bytes of a byte-order mark would lose them when read again (the
  // mark is skipped); a mark in front of it keeps them.
  if (bytes.starts_with(kByteOrderMark)) bytes.insert(0, kByteOrderMark);
  return bytes;
}

// Writes a temporary file beside the target and renames it over the old one, so a reader without
// the lock finds either the complete old text or the complete new one. The temporary file must be
// in the same directory, because rename does not cross file systems. mkstemp creates it readable
// by the user only, and the settings file takes over that mode.
bool ProfileFile::Save(const std::filesystem::path& path) const {
  CreatePrivateDirectories(path.parent_path());
  std::string temp = path.string() + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  std::string bytes = Serialize();
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    // write may take only part of the data, so the loop moves on by what was accepted; an
    // interrupted call is repeated.
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The calls stand before `&& ok` so that both run even after a failed write; otherwise the
  // descriptor would stay open. The data is synced before the rename, so that the new name does
  // not come to stand for unwritten content after a crash.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Locks a separate ".lock" file, because Save puts a new file in place of the settings and a lock
// on the old one would no longer keep anybody out. `fd_` stays negative when the path is empty,
// the lock file cannot be opened or the wait runs out.
SettingsLock::SettingsLock(const std::filesystem::path& path, std::chrono::milliseconds wait) {
  if (path.empty()) return;
  CreatePrivateDirectories(path.parent_path());
  const std::string lockPath = path.string() + ".lock";
  // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor, which would hold
  // the lock after this object is gone.
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  // Tries without blocking, since a blocking flock knows no deadline. The pauses go 1, 2, 4, 8, 16
  // and then stay at 16 ms; a wait of zero still gets one try.
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(16));
  }
}

SettingsLock::~SettingsLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor of the lock file releases the lock
}

// The fallback stands in for a missing key only; "key=" in the file gives an empty string.
std::string ReadProfileString(const std::filesystem::path& path, std::string_view section,
                              std::string_view key, std::string_view fallback) {
  auto value = ProfileFile::Load(path).Get(section, key);
  return value ? *value : std::string(fallback);
}

// The load has to come after the lock: a copy read earlier could lack another process's change,
// and saving it would undo that change.
bool WriteProfileString(const std::filesystem::path& path, std::string_view section,
                        std::string_view key, std::string_view value) {
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  file.Set(section, key, value);
  return file.Save(path);
}

// Each value is read by a load of its own, so a save that falls between the two can give one old
// and one new value.
ModeSettings LoadModeSettings(const std::filesystem::path& path) {
  return {ReadProfileString(path, kLoginSection, "exhsid", ""),
          ReadProfileString(path, kLoginSection, "exhnum", "1000")};
}

void SaveModeSettings(const std::filesystem::path& path, std::string_view startIdText,
                      std::string_view countText) {
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  // An empty start id leaves the stored one as it is, while the count is written even when empty.
  if (!startIdText.empty()) {
    std::string startId(startIdText);
    RemoveSpaces(startId);
    file.Set(kLoginSection, "exhsid", startId);
  }
  file.Set(kLoginSection, "exhnum", countText);
  file.Save(path);
}

// The cookies passed in are not stored: the call blanks the "cookies" line, which also wipes a
// value an existing file may hold.
void SaveSessionCookies(const std::filesystem::path& path, std::string_view /*cookies*/) {
  WriteProfileString(path, kLoginSection, "cookies", "");
}

// Percent-encodes each byte outside the unreserved ASCII set, so "A b" becomes "A%20b". The key is
// plain ASCII without blanks, quotes or '=', so neither the GBK conversion nor the trimming and
// unquoting of values can change it. Names that differ in a single byte get different keys.
std::string RememberedAccountKey(std::string_view nickName) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string key;
  key.reserve(nickName.size());
  for (const char c : nickName) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      key.push_back(c);
    } else {
      key.push_back('%');
      // The high half of the byte comes first: 0x20 gives '2' and then '0'.
      key.push_back(kHex[byte >> 4]);
      key.push_back(kHex[byte & 15]);
    }
  }
  return key;
}

namespace {

constexpr std::string_view kAccountsSection = "accounts";

// The account a key names. Only a key this program writes is taken: anything else names no item it
// kept.
std::optional<RememberedAccount> AccountOfKey(std::string_view key) {
  std::string nickName;
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != '%') {
      nickName.push_back(key[i]);
      continue;
    }
    if (i + 2 >= key.size() || digit(key[i + 1]) < 0 || digit(key[i + 2]) < 0) return std::nullopt;
    nickName.push_back(static_cast<char>(digit(key[i + 1]) * 16 + digit(key[i + 2])));
    i += 2;
  }
  // Encoding the name again must give the same key, so each account has one spelling. "%41"
  // decodes to "A", whose key is "A", and is refused; so are lowercase hex digits and a raw space.
  if (nickName.empty() || RememberedAccountKey(nickName) != key) return std::nullopt;
  return RememberedAccount{std::move(nickName), std::string(key)};
}

// The one account a file of before the list names.
std::optional<RememberedAccount> SingleAccount(const ProfileFile& file) {
  // A key that is present decides alone: if it cannot be read, there is no account, and the
  // "account" line is not tried in its place.
  const std::string key = file.Get(kLoginSection, "accountkey").value_or("");
  if (!key.empty()) return AccountOfKey(key);
  // Written before the key existed: the name is also the key its item was kept under.
  std::string account = file.Get(kLoginSection, "account").value_or("");
  if (account.empty()) return std::nullopt;
  return RememberedAccount{account, account};
}

// `current` is an index into `accounts`, so removing or reordering entries makes it stale.
struct KeptAccounts {
  std::vector<RememberedAccount> accounts;
  std::optional<size_t> current;  // the one the login lines name, when it is in the list
};

// Nothing counts as remembered unless "remember" is "1", even if a list is present. With an empty
// list the single account of the login lines is the whole result. Otherwise the order is that of
// the lines in the file; the numbers in front of them are not looked at.
KeptAccounts AccountsOf(const ProfileFile& file) {
  KeptAccounts kept;
  if (file.Get(kLoginSection, "remember").value_or("") != "1") return kept;
  const std::optional<RememberedAccount> single = SingleAccount(file);
  const auto entries = file.Section(kAccountsSection);
  if (entries.empty()) {
    if (single) {
      kept.accounts.push_back(*single);
      kept.current = 0;
    }
    return kept;
  }
  for (const auto& [number, key] : entries) {
    if (key.empty()) continue;
    // An entry without a key's form is a name from before the key, carried over from the login lines.
    std::optional<RememberedAccount> account = AccountOfKey(key);
    if (!account) account = RememberedAccount{key, key};
    const bool seen = std::any_of(kept.accounts.begin(), kept.accounts.end(),
                                  [&](const RememberedAccount& other) { return other.key == account->key; });
    // A repeated key keeps its first place. The index for `current` is taken before the push, when
    // the size is still the position the account is about to get.
    if (seen) continue;
    if (single && single->key == account->key) kept.current = kept.accounts.size();
    kept.accounts.push_back(std::move(*account));
  }
  return kept;
}

// Writes the list, and the login lines for `current` (the first when null), which is what a program
// that knows one account only reads.
void SetAccounts(ProfileFile& file, const std::vector<RememberedAccount>& accounts, const RememberedAccount* current) {
  // Set can add or replace lines but not remove them, so the old section goes first. Writing two
  // accounts over a list of three would otherwise leave a stale "3=" line that loads as an
  // account.
  file.RemoveSection(kAccountsSection);
  if (accounts.empty()) {
    file.Set(kLoginSection, "remember", "0");
    file.Set(kLoginSection, "account", "");
    file.Set(kLoginSection, "accountkey", "");
    return;
  }
  if (current == nullptr) current = &accounts.front();
  file.Set(kLoginSection, "remember", "1");
  file.Set(kLoginSection, "account", current->nickName);
  // A name from before the key keeps its login lines as they were, key and all.
  file.Set(kLoginSection, "accountkey", current->key == RememberedAccountKey(current->nickName) ? current->key : "");
  for (size_t i = 0; i < accounts.size(); ++i) file.Set(kAccountsSection, std::to_string(i + 1), accounts[i].key);
}

}  // namespace

std::vector<RememberedAccount> LoadRememberedAccounts(const std::filesystem::path& path) {
  return AccountsOf(ProfileFile::Load(path)).accounts;
}

// The account the login lines name, or the first of the list when they name none that is in it.
std::optional<RememberedAccount> LoadRememberedAccount(const std::filesystem::path& path) {
  KeptAccounts kept = AccountsOf(ProfileFile::Load(path));
  if (kept.accounts.empty()) return std::nullopt;
  return std::move(kept.accounts[kept.current.value_or(0)]);
}

// All nicknames are tried before any key, because one account's nickname can look like another's
// key: "%20" is first an account with that very name, and only then the key of the account named
// with a single space.
std::optional<RememberedAccount> FindRememberedAccount(const std::filesystem::path& path, std::string_view name) {
  const std::vector<RememberedAccount> accounts = LoadRememberedAccounts(path);
  for (const RememberedAccount& account : accounts)
    if (account.nickName == name) return account;
  for (const RememberedAccount& account : accounts)
    if (account.key == name) return account;
  return std::nullopt;
}

// Adds the account or renews it, and makes it the current one in both cases. An account kept under
// an old unencoded name has a different key, unless the name needs no escapes, and so counts as
// another account.
RememberOutcome AddRememberedAccount(const std::filesystem::path& path, std::string_view nickName) {
  if (nickName.empty()) return RememberOutcome::Failed;
  const std::string key = RememberedAccountKey(nickName);
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  std::vector<RememberedAccount> accounts = AccountsOf(file).accounts;
  const auto found = std::find_if(accounts.begin(), accounts.end(),
                                  [&](const RememberedAccount& account) { return account.key == key; });
  const bool renewed = found != accounts.end();
  // A renewal keeps the account's place, so that the passes keep their order.
  if (!renewed) accounts.push_back(RememberedAccount{std::string(nickName), key});
  const RememberedAccount current{std::string(nickName), key};
  SetAccounts(file, accounts, &current);
  if (!file.Save(path)) return RememberOutcome::Failed;
  // Reads the file back to see that the name survives storage: a key longer than the value limit
  // is cut on reading and no longer gives the same name. This load takes no lock, so it can run
  // while `lock` is held.
  const std::optional<RememberedAccount> back = LoadRememberedAccount(path);
  if (!back || back->nickName != nickName) return RememberOutcome::Failed;
  return renewed ? RememberOutcome::Renewed : RememberOutcome::Added;
}

bool SaveRememberedAccount(const std::filesystem::path& path, std::string_view nickName) {
  return AddRememberedAccount(path, nickName) != RememberOutcome::Failed;
}

// A key that is not in the list counts as success and writes nothing. The current account stays
// current unless it is the one removed; then the first of the rest takes over.
bool ForgetRememberedAccount(const std::filesystem::path& path, std::string_view key) {
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  const KeptAccounts kept = AccountsOf(file);
  std::vector<RememberedAccount> left;
  std::optional<RememberedAccount> current;
  for (size_t i = 0; i < kept.accounts.size(); ++i) {
    if (kept.accounts[i].key == key) continue;
    // A copy, not a pointer into `left`, whose elements move when it grows.
    if (kept.current == i) current = kept.accounts[i];
    left.push_back(kept.accounts[i]);
  }
  if (left.size() == kept.accounts.size()) return true;
  SetAccounts(file, left, current ? &*current : nullptr);
  return file.Save(path);
}

// Removes the current account, or the first when none is marked, and the first of the rest becomes
// current. With an empty list it still writes the login lines as not remembered.
void ForgetRememberedAccount(const std::filesystem::path& path) {
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  KeptAccounts kept = AccountsOf(file);
  if (!kept.accounts.empty()) kept.accounts.erase(kept.accounts.begin() + static_cast<std::ptrdiff_t>(kept.current.value_or(0)));
  SetAccounts(file, kept.accounts, nullptr);
  file.Save(path);
}

// Clears the list and the login lines only; the health sections of the accounts are removed one by
// one through ForgetLoginHealth.
void ForgetAllRememberedAccounts(const std::filesystem::path& path) {
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  SetAccounts(file, {}, nullptr);
  file.Save(path);
}

namespace {

// Indexed by PassKind, and the keys of the pass lines in a health section. The order must follow
// the enum, and a renamed entry no longer finds the lines already written.
constexpr std::array<const char*, kPassKindCount> kPassKindNames = {"signin", "gifts", "trials"};
// Indexed by PassResult in the same way; ReadPass turns the position of a word back into the enum
// value, and a record with an unlisted word is dropped.
constexpr std::array<const char*, 5> kPassResultNames = {"completed", "stopped", "failed", "login-ended", "throttled"};

// A run of digits at `at` of exactly `width` characters.
std::optional<int> Digits(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The whole text must be one decimal number: "-5" is taken, while "12x", "+5", an empty text and a
// value too large for 64 bits are refused.
std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A run id is systemd's invocation id; anything else in the file names no run.
bool IsRunId(std::string_view text) {
  return !text.empty() && text.size() <= 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// One line of words parted by single spaces: time, result, done/total, then name=value fields.
// ReadPass must be able to read whatever is written here. A run id is added only if it passes
// IsRunId, since a space in it would break the line into other words.
std::string PassText(const PassHealth& pass) {
  std::string text = HealthTimeText(pass.at) + " " + PassResultName(pass.result) + " " + std::to_string(pass.done) +
                     "/" + std::to_string(pass.total) + " gained=" + std::to_string(pass.gained) +
                     " beans=" + std::to_string(pass.beans) + " failed=" + std::to_string(pass.failed);
  if (IsRunId(pass.run)) text += " run=" + pass.run;
  return text;
}

std::optional<PassHealth> ReadPass(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // Time, result and done/total are required and stand at fixed places; one that cannot be read
  // discards the record. The time must use 'T' here, because the space ReadHealthTime also allows
  // has already split it into two words.
  if (words.size() < 3) return std::nullopt;
  PassHealth pass;
  const std::optional<std::chrono::sys_seconds> at = ReadHealthTime(words[0]);
  const auto result = std::find_if(kPassResultNames.begin(), kPassResultNames.end(),
                                   [&](const char* name) { return words[1] == name; });
  const size_t slash = words[2].find('/');
  if (!at || result == kPassResultNames.end() || slash == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> done = Number(words[2].substr(0, slash));
  const std::optional<std::int64_t> total = Number(words[2].substr(slash + 1));
  if (!done || !total) return std::nullopt;
  pass.at = *at;
  pass.result = static_cast<PassResult>(result - kPassResultNames.begin());
  pass.done = *done;
  pass.total = *total;
  for (size_t i = 3; i < words.size(); ++i) {
    const size_t eq = words[i].find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = words[i].substr(0, eq), value = words[i].substr(eq + 1);
    if (name == "run") {
      if (IsRunId(value)) pass.run = std::string(value);
      continue;
    }
    // Named fields may come in any order. An unknown name is skipped and a bad number leaves the
    // default, so a record with more or fewer fields still loads.
    std::int64_t* field = name == "gained" ? &pass.gained : name == "beans" ? &pass.beans : name == "failed" ? &pass.failed : nullptr;
    if (field == nullptr) continue;
    if (const std::optional<std::int64_t> number = Number(value)) *field = *number;
  }
  return pass;
}

std::optional<std::chrono::sys_seconds> TimeOf(const ProfileFile& file, const std::string& section, std::string_view key) {
  const std::optional<std::string> value = file.Get(section, key);
  return value ? ReadHealthTime(*value) : std::nullopt;
}

std::string TimeValue(const std::optional<std::chrono::sys_seconds>& at) { return at ? HealthTimeText(*at) : std::string(); }

// A missing, empty or unreadable value reads as absent, so one damaged line does not cost the
// others.
LoginHealth HealthOf(const ProfileFile& file, const std::string& section) {
  LoginHealth health;
  health.made = TimeOf(file, section, "made");
  health.confirmed = TimeOf(file, section, "confirmed");
  health.ended = TimeOf(file, section, "ended");
  health.reminded = TimeOf(file, section, "reminded");
  for (size_t kind = 0; kind < kPassKindCount; ++kind)
    if (const std::optional<std::string> value = file.Get(section, kPassKindNames[kind]))
      health.passes[kind] = ReadPass(*value);
  return health;
}

// Writes every key, with an empty value for what is absent: Set cannot delete a line, and leaving
// it out would keep the old time or pass in force.
void SetHealth(ProfileFile& file, const std::string& section, const LoginHealth& health) {
  file.Set(section, "made", TimeValue(health.made));
  file.Set(section, "confirmed", TimeValue(health.confirmed));
  file.Set(section, "ended", TimeValue(health.ended));
  file.Set(section, "reminded", TimeValue(health.reminded));
  for (size_t kind = 0; kind < kPassKindCount; ++kind)
    file.Set(section, kPassKindNames[kind], health.passes[kind] ? PassText(*health.passes[kind]) : std::string());
}

}  // namespace

const char* PassKindName(PassKind kind) { return kPassKindNames[static_cast<size_t>(kind)]; }
const char* PassResultName(PassResult result) { return kPassResultNames[static_cast<size_t>(result)]; }

// Local time with its UTC offset, so the text stays exact when the time zone changes later. The
// result is empty if the time cannot be converted.
std::string HealthTimeText(std::chrono::sys_seconds at) {
  const std::time_t seconds = static_cast<std::time_t>(at.time_since_epoch().count());
  std::tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  // The offset is in minutes, its sign printed apart from its size: 19800 seconds give 330 and
  // "+05:30". An offset of -30 minutes has an hour part of 0, which could not carry the minus
  // itself.
  const long offset = local.tm_gmtoff / 60;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

// Returns UTC for any offset, and nullopt for an empty or malformed text. The length check comes
// first because the positions up to 16 and the zone at 19 are read without further checks.
std::optional<std::chrono::sys_seconds> ReadHealthTime(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS then Z or +HH:MM / -HH:MM
  if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') || text[13] != ':' ||
      text[16] != ':')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  // Second 60 is let through for leap seconds and runs over into the next minute in the sum below.
  if (!year || !month || !day || !hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  int offsetMinutes = 0;
  const std::string_view zone = text.substr(19);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto offsetHours = Digits(zone, 1, 2), offsetMins = Digits(zone, 4, 2);
    if (!offsetHours || !offsetMins || *offsetHours > 23 || *offsetMins > 59) return std::nullopt;
    offsetMinutes = (*offsetHours * 60 + *offsetMins) * (zone[0] == '-' ? -1 : 1);
  }
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  if (!date.ok()) return std::nullopt;
  // The offset is subtracted to get from local time to UTC: 01:00 at +08:00 is 0 - 480 minutes on
  // top of one hour, which is 17:00 UTC of the day before. The date check above refuses days such
  // as 30 February, which would otherwise slide into March.
  return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute - offsetMinutes) +
         std::chrono::seconds(*second);
}

// Section names are compared without letter case, so keys "Ab" and "ab" would share one section.
// Capitals are escaped to keep them apart: "Ab" gives "health %41b" and "ab" gives "health ab".
std::string HealthSection(std::string_view accountKey) {
  std::string section = "health ";
  for (size_t i = 0; i < accountKey.size(); ++i) {
    const char c = accountKey[i];
    if (c == '%') {
      // An escape's hex digits are capitals already, and they are never letters of the name.
      section.append(accountKey.substr(i, 3));
      i += 2;
    } else if (c >= 'A' && c <= 'Z') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned>(c));
      section += escaped;
    } else {
      section.push_back(c);
    }
  }
  return section;
}

LoginHealth LoadLoginHealth(const std::filesystem::path& path, std::string_view accountKey) {
  if (path.empty() || accountKey.empty()) return {};
  return HealthOf(ProfileFile::Load(path), HealthSection(accountKey));
}

// Runs `change` on the stored record while the lock is held, so it must be short and must not call
// a function that locks the same path. If it returns false nothing is written and the result is
// false, the same as for a failed save.
bool UpdateLoginHealth(const std::filesystem::path& path, std::string_view accountKey,
                       const std::function<bool(LoginHealth&)>& change) {
  if (path.empty() || accountKey.empty()) return false;
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  const std::string section = HealthSection(accountKey);
  LoginHealth health = HealthOf(file, section);
  if (!change(health)) return false;
  SetHealth(file, section, health);
  return file.Save(path);
}

bool NoteLoginMade(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now) {
  return UpdateLoginHealth(path, accountKey, [now](LoginHealth& health) {
    // A new login clears the end and the reminder of the one before; the pass records stay.
    health.made = health.confirmed = now;
    health.ended.reset();
    health.reminded.reset();
    return true;
  });
}

bool NoteLoginConfirmed(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now) {
  // Clears a noted end, so a later one can be noted again. Unlike a new login it leaves `made` and
  // `reminded` alone.
  return UpdateLoginHealth(path, accountKey, [now](LoginHealth& health) {
    health.confirmed = now;
    health.ended.reset();
    return true;
  });
}

bool NoteLoginEnded(const std::filesystem::path& path, std::string_view accountKey, std::chrono::sys_seconds now) {
  return UpdateLoginHealth(path, accountKey, [now](LoginHealth& health) {
    // The first end noted stays until a login or a confirmation clears it. Repeated calls return
    // false and write nothing, so true marks the call that recorded it.
    if (health.ended) return false;
    health.ended = now;
    return true;
  });
}

// Replaces the last record of this kind and keeps those of the others. Capturing `pass` by
// reference works because the change runs before this call returns.
bool NotePass(const std::filesystem::path& path, std::string_view accountKey, PassKind kind, const PassHealth& pass) {
  return UpdateLoginHealth(path, accountKey, [kind, &pass](LoginHealth& health) {
    health.passes[static_cast<size_t>(kind)] = pass;
    return true;
  });
}

void ForgetLoginHealth(const std::filesystem::path& path, std::string_view accountKey) {
  if (path.empty() || accountKey.empty()) return;
  const SettingsLock lock(path);
  ProfileFile file = ProfileFile::Load(path);
  file.RemoveSection(HealthSection(accountKey));
  file.Save(path);
}

// Without a readable file or a hosts section the list of overrides is empty.
HostRoles LoadHostRoles(const std::filesystem::path& path) {
  HostRoles roles;
  roles.ApplyOverrides(ProfileFile::Load(path).Section(kHostsSection));
  return roles;
}

namespace {

constexpr char kConfigFileName[] = "config.ini";
constexpr char kConfigDirName[] = "qinghefang-ravo";

// Empty when the path, checked without following a final link, is of the given kind, owned by this
// user and closed to others (for a directory: nobody else may enter it; for a file: nobody else may
// change it). Else what is wrong, for the message.
std::string PrivacyProblem(const std::filesystem::path& path, bool directory) {
  // lstat looks at the name itself, so a symbolic link is refused as the wrong kind even if its
  // target would pass.
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "无法查看";
  if (directory ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return directory ? "不是目录" : "不是普通文件";
  if (info.st_uid != geteuid()) return "属于其他用户";
  // Mode 0755 on a directory leaves 055 under the mask 077 and is refused. Mode 0644 on a file
  // leaves 0 under 022 and passes, as others cannot get through the private directory to read it.
  if ((info.st_mode & (directory ? 077 : 022)) != 0) return "其他用户可以访问";
  return {};
}

}  // namespace

// Tries the places in order: the program's directory unless it is the installed one,
// XDG_CONFIG_HOME if absolute, ".config" in the home, then in the account's home, and last the
// temporary directory. The result has either a path or a message for the user. Only the temporary
// directory is created here; Save makes the others when first needed.
ConfigLocation ChooseConfigLocation(const ConfigPlaces& places) {
  // Appending an empty name gives both paths a final slash before they are normalised, so "/a/b"
  // and "/a/b/" count as the same directory. The comparison is by text and follows no links.
  const auto asDirectory = [](const std::filesystem::path& dir) { return (dir / "").lexically_normal(); };
  if (!places.programDir.empty() && asDirectory(places.programDir) != asDirectory(places.installedDir))
    return {places.programDir / kConfigFileName, {}};
  std::filesystem::path base;
  if (!places.xdgConfigHome.empty() && places.xdgConfigHome.front() == '/') base = places.xdgConfigHome;
  else if (!places.home.empty()) base = std::filesystem::path(places.home) / ".config";
  else if (!places.accountHome.empty()) base = std::filesystem::path(places.accountHome) / ".config";
  if (!base.empty()) return {base / kConfigDirName / kConfigFileName, {}};

  // Anybody may create a name in the temporary directory: the user's own name is taken, and it is
  // trusted only when it is a private directory of this user, so nobody else can plant settings
  // (a [hosts] section would receive the session) or read them.
  const std::filesystem::path dir =
      places.tempDir / (std::string(kConfigDirName) + "-" + std::to_string(static_cast<unsigned long>(geteuid())));
  // An existing name is no error yet; the check below decides whether it can be used. It runs
  // after mkdir, so it judges the directory actually there, whoever made it.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return {{}, "无法创建设置目录 " + dir.string() + "，本次不读取也不保存设置和本地记录"};
  }
  std::string problem = PrivacyProblem(dir, true);
  std::filesystem::path file = dir / kConfigFileName;
  struct stat info {};
  // The file is looked at only once its directory has passed. A file that does not exist yet is
  // fine, as the first save creates it.
  if (problem.empty() && lstat(file.c_str(), &info) == 0) {
    problem = PrivacyProblem(file, false);
    if (!problem.empty()) return {{}, "设置文件 " + file.string() + " " + problem + "，本次不读取也不保存设置和本地记录"};
  }
  if (!problem.empty()) return {{}, "设置目录 " + dir.string() + " " + problem + "，本次不读取也不保存设置和本地记录"};
  return {file, {}};
}

ConfigLocation DefaultConfigLocation() {
  ConfigPlaces places;
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::filesystem::path dir = std::filesystem::path(exe).parent_path();
    // A directory the user cannot write to is left out, and the choice falls to the places in the
    // user's home.
    if (access(dir.c_str(), W_OK) == 0) places.programDir = dir;
  }
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) places.xdgConfigHome = xdg;
  if (const char* home = std::getenv("HOME")) places.home = home;
  if (places.home.empty()) {
    // The strings in `entry` point into this buffer, so the home directory is copied out while it
    // is alive. It is asked for only when HOME is missing or empty, and a relative path or "/" is
    // not taken.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/' && std::string_view(found->pw_dir) != "/")
      places.accountHome = found->pw_dir;
  }
  places.installedDir = RAVO_INSTALLED_DIR;
  std::error_code error;
  // The overload with an error code does not throw when the directory named by the environment is
  // unusable; "/tmp" then takes its place.
  places.tempDir = std::filesystem::temp_directory_path(error);
  if (error) places.tempDir = "/tmp";
  return ChooseConfigLocation(places);
}

}  // namespace ravo
