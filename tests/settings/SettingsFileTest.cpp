#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings/SettingsFile.h"
#include "text/Gbk.h"
#include "support/TempDir.h"

namespace ravo {
namespace {

// A file that cannot be opened gives an empty string, so a missing file and an empty one look
// alike here.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are on disk before the next read.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Only a path: nothing exists there until a test writes it. It is built from dir, which
  // therefore has to be declared first.
  std::filesystem::path ini = dir / "config.ini";
};

TEST_F(SettingsFileTest, AbsentFileSectionOrKeyGiveTheDefaults) {
  ModeSettings none = LoadModeSettings(ini);
  EXPECT_EQ(none.startId, "");
  EXPECT_EQ(none.count, "1000");
  EXPECT_FALSE(std::filesystem::exists(ini)) << "reading must not create the file";

  WriteBytes(ini, "[other]\r\nexhsid=5\r\n");
  EXPECT_EQ(LoadModeSettings(ini).startId, "") << "a key of another section is not ours";
  WriteBytes(ini, Utf8ToGbk("[登陆信息]\r\nexhsid=77\r\n"));
  EXPECT_EQ(LoadModeSettings(ini).startId, "77");
  EXPECT_EQ(LoadModeSettings(ini).count, "1000");
}

TEST_F(SettingsFileTest, SaveWritesGbkAndLoadsBack) {
  SaveModeSettings(ini, "1000003886", "500");
  std::string bytes = ReadBytes(ini);
  // Comparing bytes pins the encoding, the key order and the line ends, which a save followed by a
  // load could not show.
  EXPECT_EQ(bytes, Utf8ToGbk("[登陆信息]\r\nexhsid=1000003886\r\nexhnum=500\r\n"));
  ModeSettings back = LoadModeSettings(ini);
  EXPECT_EQ(back.startId, "1000003886");
  EXPECT_EQ(back.count, "500");
}

TEST_F(SettingsFileTest, StartIdAndCountFollowTheirSavingRules) {
  struct Case {
    const char* startId;
    const char* count;
    const char* savedStartId;  // what a load gives afterwards
    const char* savedCount;
  };
  // In the first row the literal is split after \x80 because a hex escape takes every hex digit
  // that follows and would swallow the 56.
  const Case cases[] = {
      {"12 34\xE3\x80\x80" "56", "1 000", "123456", "1 000"},  // spaces (also U+3000) go from the id only
      {"", "20", "999", "20"},                                 // an empty id keeps the earlier one
      {"   ", "20", "", "20"},                                   // blanks are not empty: saved as ""
      {"abc", "x", "abc", "x"},                                  // not numbers: kept as texts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startId);
    // The rows share one file, so both keys are reset first. Without this the second row, whose
    // empty id keeps the stored one, would find 123456 from the row before instead of 999.
    SaveModeSettings(ini, "999", "1");
    SaveModeSettings(ini, c.startId, c.count);
    ModeSettings back = LoadModeSettings(ini);
    EXPECT_EQ(back.startId, c.savedStartId);
    EXPECT_EQ(back.count, c.savedCount);
  }
}

TEST_F(SettingsFileTest, WritesKeepEverythingElseInTheFile) {
  // The section already has exhnum but no exhsid: the first is replaced where it stands, the
  // second goes after the section's last key and before the blank line. The comment, the other
  // sections and the spaces around an equals sign come back unchanged.
  const std::string before =
      "; hand-written notes\r\n[hosts]\r\nTryHost=127.0.0.1:8443\r\n\r\n[登陆信息]\r\n"
      "exhnum=7\r\n\r\n[zzz]\r\nkey = value\r\n";
  WriteBytes(ini, Utf8ToGbk(before));
  SaveModeSettings(ini, "42", "8");
  EXPECT_EQ(GbkToUtf8(ReadBytes(ini)),
            "; hand-written notes\r\n[hosts]\r\nTryHost=127.0.0.1:8443\r\n\r\n[登陆信息]\r\n"
            "exhnum=8\r\nexhsid=42\r\n\r\n[zzz]\r\nkey = value\r\n");
}

TEST_F(SettingsFileTest, ReadingFollowsProfileConventions) {
  // The blanks inside the first header do not count, which makes the later, exact header the
  // repeated section. Bare LF line ends are accepted too.
  WriteBytes(ini, Utf8ToGbk("[ 登陆信息 ]\nEXHSID =  \"12\"  \nexhsid=second\nexhnum\n[登陆信息]\nexhnum=3\n"));
  EXPECT_EQ(ReadProfileString(ini, "登陆信息", "exhsid", "d"), "12") << "case, blanks, quotes, first key";
  EXPECT_EQ(ReadProfileString(ini, "登陆信息", "exhnum", "d"), "d")
      << "a line without '=' is no key, and a repeated section is not read";
}

TEST_F(SettingsFileTest, FileEditedAsUtf8IsReadAndRewrittenAsGbk) {
  WriteBytes(ini, "\xEF\xBB\xBF[登陆信息]\nexhsid=京豆1\n");
  EXPECT_EQ(LoadModeSettings(ini).startId, "京豆1");
  // The empty id means the save must carry over a value it was not given, turning it from UTF-8
  // into GBK. The byte order mark disappears and LF becomes CRLF.
  SaveModeSettings(ini, "", "5");
  EXPECT_EQ(ReadBytes(ini), Utf8ToGbk("[登陆信息]\r\nexhsid=京豆1\r\nexhnum=5\r\n"));
}

TEST_F(SettingsFileTest, ValuesReadBackAreCutAt10239BytesOnACharacterBoundary) {
  WriteProfileString(ini, "s", "ascii", std::string(20000, 'a'));
  EXPECT_EQ(ReadProfileString(ini, "s", "ascii", ""), std::string(10239, 'a'));

  std::string chinese;
  // 6000 characters make 12000 GBK bytes. The limit of 10239 is odd and would split the 5120th
  // character, so 5119 whole ones remain, which is 10238 bytes.
  for (int i = 0; i < 6000; ++i) chinese += "豆";  // two GBK bytes each
  WriteProfileString(ini, "s", "gbk", chinese);
  std::string back = ReadProfileString(ini, "s", "gbk", "");
  EXPECT_EQ(Utf8ToGbk(back).size(), 10238u);
  EXPECT_TRUE(IsValidUtf8(back));
  EXPECT_EQ(ProfileFile::Load(ini).Serialize().size(), ReadBytes(ini).size()) << "the file itself is whole";
}

TEST_F(SettingsFileTest, AValueCannotAddLinesOrSections) {
  // Each CR and each LF is stored as a space, so the text stays one value of exhnum and no hosts
  // section appears.
  WriteProfileString(ini, "登陆信息", "exhnum", "5\r\n[hosts]\r\nTryHost=evil.test");
  EXPECT_EQ(ProfileFile::Load(ini).Section("hosts").size(), 0u);
  EXPECT_EQ(ReadProfileString(ini, "登陆信息", "exhnum", ""), "5  [hosts]  TryHost=evil.test");
}

TEST_F(SettingsFileTest, SessionCookiesAreNeverWrittenInTheClear) {
  WriteBytes(ini, Utf8ToGbk("[登陆信息]\r\ncookies=pt_key=OLDSECRET\r\n"));
  // Both the old and the new value contain SECRET, so the one search below shows that the new
  // cookies were not written and that the old ones were removed.
  SaveSessionCookies(ini, "pt_key=NEWSECRET; pt_pin=user");
  std::string bytes = ReadBytes(ini);
  EXPECT_EQ(bytes.find("SECRET"), std::string::npos);
  // The result is the empty string and not the default "absent": the key stays in the file with an
  // empty value.
  EXPECT_EQ(ReadProfileString(ini, "登陆信息", "cookies", "absent"), "");
}

TEST_F(SettingsFileTest, SavingIsAtomicAndFailsQuietly) {
  SaveModeSettings(ini, "1", "2");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "config.ini.lock") {
      EXPECT_EQ(entry.path().filename(), "config.ini") << "no temporary file is left behind";
    }
  }

  WriteBytes(dir / "file", "x");
  std::filesystem::path impossible = dir / "file" / "config.ini";
  SaveModeSettings(impossible, "1", "2");  // must neither throw nor crash
  EXPECT_FALSE(WriteProfileString(impossible, "s", "k", "v"));
  EXPECT_EQ(LoadModeSettings(impossible).count, "1000");
}

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The settings name the account and sit beside its records: what the program creates for them is
// the user's alone, whatever the umask; a directory that is already there is left as it is.
TEST_F(SettingsFileTest, NewDirectoriesAndFilesAreTheUsersAlone) {
  const mode_t umaskBefore = umask(022);
  const std::filesystem::path nested = dir / "config" / "qinghefang-ravo" / "config.ini";
  SaveRememberedAccount(nested, "jd_nick");
  EXPECT_EQ(ModeOf(dir / "config"), 0700u);
  EXPECT_EQ(ModeOf(nested.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(nested), 0600u);
  EXPECT_EQ(ModeOf(nested.string() + ".lock"), 0600u);

  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  SaveModeSettings(ini, "1", "2");
  EXPECT_EQ(ModeOf(dir.path()), 0755u) << "an existing directory keeps its mode";
  EXPECT_EQ(ModeOf(ini), 0600u);
  umask(umaskBefore);
}

// The window saving its boxes as it closes, a terminal login remembering the account, and other
// changes, all at once from several processes: each loads, changes and saves the whole file, so
// without a lock between them one save drops what another had just written.
TEST_F(SettingsFileTest, ChangesFromSeveralProcessesAtOnceAllSurvive) {
  constexpr int kRounds = 40;
  const std::vector<std::function<void(int)>> writers = {
      [this](int) { SaveRememberedAccount(ini, "jd_nick"); },
      [this](int i) { SaveModeSettings(ini, std::to_string(i), std::to_string(1000 + i)); },
      [this](int i) { WriteProfileString(ini, "other", "a", std::to_string(i)); },
      [this](int i) { WriteProfileString(ini, "other", "b", std::to_string(i)); },
  };
  std::vector<pid_t> children;
  for (const auto& writer : writers) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 1; i <= kRounds; ++i) writer(i);
      _exit(0);
    }
    children.push_back(child);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (const pid_t child : children) {
    int status = -1;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << child;
  }
  EXPECT_EQ(LoadRememberedAccount(ini), (RememberedAccount{"jd_nick", "jd_nick"}));
  const ModeSettings mode = LoadModeSettings(ini);
  EXPECT_EQ(mode.startId, std::to_string(kRounds));
  EXPECT_EQ(mode.count, std::to_string(1000 + kRounds));
  EXPECT_EQ(ReadProfileString(ini, "other", "a", ""), std::to_string(kRounds));
  EXPECT_EQ(ReadProfileString(ini, "other", "b", ""), std::to_string(kRounds));
}

// Threads of one process exclude each other the same way, and a lock that is held elsewhere for
// longer than the wait does not stop the change (nor hang the window that makes it).
TEST_F(SettingsFileTest, TheLockIsSharedByThreadsAndItsWaitIsBounded) {
  {
    SettingsLock first(ini);
    ASSERT_TRUE(first.Held());
    bool secondHeld = true;
    std::thread([&] { secondHeld = SettingsLock(ini, std::chrono::milliseconds(50)).Held(); }).join();
    EXPECT_FALSE(secondHeld) << "the lock is held by another thread";

    const auto before = std::chrono::steady_clock::now();
    std::thread([this] { EXPECT_TRUE(WriteProfileString(ini, "s", "k", "v")); }).join();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, kSettingsLockWait);
    EXPECT_LT(waited, kSettingsLockWait + std::chrono::seconds(2));
    EXPECT_EQ(ReadProfileString(ini, "s", "k", ""), "v");
  }
  std::thread([&] { EXPECT_TRUE(SettingsLock(ini, std::chrono::milliseconds(0)).Held()); }).join();
}

TEST_F(SettingsFileTest, HostsSectionOverridesRolesWithCheckedValues) {
  WriteBytes(ini,
             "[hosts]\r\ntryhost=127.0.0.1:8443\r\nPublisherApiHost=api.test\r\n"
             "ItemHost=evil.test/steal?\r\nPriceHost=user@evil.test\r\nHomeHost=h.test:99999\r\n"
             "MallHost=[::1]:9000\r\nNoSuchRole=x.test\r\n");
  // Role names match in any case. ItemHost is refused for its path and query, PriceHost for its
  // user part and HomeHost for a port above 65535; the unknown role is passed over without
  // disturbing the others.
  HostRoles roles = LoadHostRoles(ini);
  EXPECT_EQ(roles.Host(HostRole::TryHost), "127.0.0.1:8443");
  EXPECT_EQ(roles.Host(HostRole::PublisherApiHost), "api.test");
  EXPECT_EQ(roles.Host(HostRole::MallHost), "[::1]:9000");
  HostRoles builtIn;
  for (HostRole kept : {HostRole::ItemHost, HostRole::PriceHost, HostRole::HomeHost})
    EXPECT_EQ(roles.Host(kept), builtIn.Host(kept)) << HostRoles::RoleName(kept);
  EXPECT_EQ(roles.Url("https", HostRole::TryHost, "/a?b=1"), "https://127.0.0.1:8443/a?b=1");
}

// ---- The login's health.

using std::chrono::sys_days;
using std::chrono::sys_seconds;
using namespace std::chrono_literals;

// A fixed zone without the time-zone database: the texts below are the same on every machine.
class LocalZone {
 public:
  explicit LocalZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~LocalZone() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

constexpr sys_seconds kMorning = sys_days(std::chrono::year(2027) / 1 / 4) + 0h;  // 08:00 in UTC+8

TEST(HealthTime, IsLocalTimeWithItsOffsetAndReadsBackExactly) {
  const LocalZone zone("CST-8");
  EXPECT_EQ("2027-01-04T08:00:00+08:00", HealthTimeText(kMorning));
  EXPECT_EQ("2027-01-03T21:29:59-02:30", [] {
    const LocalZone west("XST2:30");
    return HealthTimeText(kMorning - 1s);
  }());
  struct Case {
    const char* text;
    std::optional<sys_seconds> at;
  };
  const Case cases[] = {
      {"2027-01-04T08:00:00+08:00", kMorning},
      {"2027-01-04T00:00:00Z", kMorning},
      {"2027-01-03T21:29:59-02:30", kMorning - 1s},
      {"2024-02-29T12:00:00Z", sys_days(std::chrono::year(2024) / 2 / 29) + 12h},
      {"2027-02-29T12:00:00Z", std::nullopt},
      {"2027-01-04T24:00:00Z", std::nullopt},
      {"2027-01-04T08:00:00", std::nullopt},  // no zone: which moment is meant is unknown
      {"2027-01-04T08:00:00+8:00", std::nullopt},
      {"2027-1-4T08:00:00Z", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(c.at, ReadHealthTime(c.text)) << c.text;
}

// Each account's health has a section of its own, named by its key and apart from another account
// whose name differs only in case; it lives beside the login's keys without touching them, and goes
// with the account when it is forgotten.
TEST_F(SettingsFileTest, LoginHealthIsKeptPerAccountBesideTheLogin) {
  const LocalZone zone("CST-8");
  ASSERT_TRUE(SaveRememberedAccount(ini, "Jd 青禾"));
  SaveModeSettings(ini, "100", "50");
  const std::string upper = RememberedAccountKey("Jd 青禾"), lower = RememberedAccountKey("jd 青禾");

  PassHealth gifts;
  gifts.at = kMorning + 5min;
  gifts.result = PassResult::Throttled;
  gifts.done = 12;
  gifts.total = 300;
  gifts.gained = 4;
  gifts.beans = 40;
  gifts.failed = 2;
  gifts.run = "0f3c9a";
  ASSERT_TRUE(NoteLoginMade(ini, upper, kMorning));
  ASSERT_TRUE(NotePass(ini, upper, PassKind::Gifts, gifts));
  ASSERT_TRUE(NoteLoginEnded(ini, upper, kMorning + 1h));
  EXPECT_FALSE(NoteLoginEnded(ini, upper, kMorning + 2h)) << "the first time it was found ended stays";
  ASSERT_TRUE(NoteLoginMade(ini, lower, kMorning + 3h));

  LoginHealth expected;
  expected.made = expected.confirmed = kMorning;
  expected.ended = kMorning + 1h;
  expected.passes[static_cast<size_t>(PassKind::Gifts)] = gifts;
  EXPECT_EQ(expected, LoadLoginHealth(ini, upper));
  EXPECT_EQ(kMorning + 3h, LoadLoginHealth(ini, lower).made);
  EXPECT_FALSE(LoadLoginHealth(ini, lower).passes[static_cast<size_t>(PassKind::Gifts)]);

  const std::string text = GbkToUtf8(ReadBytes(ini));
  EXPECT_NE(std::string::npos, text.find("[health %4Ad%20%E9%9D%92%E7%A6%BE]\r\n")) << text;
  EXPECT_NE(std::string::npos, text.find("gifts=2027-01-04T08:05:00+08:00 throttled 12/300 gained=4 beans=40 failed=2 run=0f3c9a"))
      << text;
  EXPECT_EQ(std::string::npos, text.find("[health Jd")) << "a section named by the raw name";
  EXPECT_EQ((RememberedAccount{"Jd 青禾", upper}), LoadRememberedAccount(ini));
  EXPECT_EQ("50", LoadModeSettings(ini).count);

  // A new login mends the login and starts the day's reminder over; the passes stay its history.
  ASSERT_TRUE(UpdateLoginHealth(ini, upper, [](LoginHealth& h) {
    h.reminded = kMorning + 1h;
    return true;
  }));
  ASSERT_TRUE(NoteLoginMade(ini, upper, kMorning + 4h));
  const LoginHealth renewed = LoadLoginHealth(ini, upper);
  EXPECT_EQ(std::nullopt, renewed.ended);
  EXPECT_EQ(std::nullopt, renewed.reminded);
  EXPECT_EQ(gifts, renewed.passes[static_cast<size_t>(PassKind::Gifts)]);

  ForgetLoginHealth(ini, upper);
  EXPECT_EQ(LoginHealth{}, LoadLoginHealth(ini, upper));
  EXPECT_EQ(kMorning + 3h, LoadLoginHealth(ini, lower).made);
  EXPECT_EQ((RememberedAccount{"Jd 青禾", upper}), LoadRememberedAccount(ini));
}

// Several accounts: a file that knows one (with its key, or from before the key) reads as that one;
// adding keeps the order of first logins and makes the newest the one used last, which is what the
// login lines (and so a reader of one account) name; a renewal keeps its place; forgetting one moves
// "used last" to the list's first, and forgetting all leaves remember=0.
TEST_F(SettingsFileTest, RememberedAccountsAreAListThatReadsAFileOfOneAccount) {
  using Accounts = std::vector<RememberedAccount>;
  const RememberedAccount nick{"jd_nick", "jd_nick"}, qing{"青禾", RememberedAccountKey("青禾")},
      old{"old name", "old name"};
  struct Case {
    const char* what;
    const char* file;
    Accounts accounts;
  };
  const Case cases[] = {
      {"one account", "[登陆信息]\r\nremember=1\r\naccount=jd_nick\r\naccountkey=jd_nick\r\n", {nick}},
      {"before the key", "[登陆信息]\r\nremember=1\r\naccount=old name\r\n", {old}},
      {"not remembered", "[登陆信息]\r\nremember=0\r\naccount=jd_nick\r\naccountkey=jd_nick\r\n", {}},
      {"a key this program never wrote", "[登陆信息]\r\nremember=1\r\naccount=x\r\naccountkey=%zz\r\n", {}},
      {"a list, duplicates and blanks dropped",
       "[登陆信息]\r\nremember=1\r\naccount=青禾\r\naccountkey=%E9%9D%92%E7%A6%BE\r\n"
       "[accounts]\r\n1=jd_nick\r\n2=\r\n3=%E9%9D%92%E7%A6%BE\r\n4=jd_nick\r\n",
       {nick, qing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(ini, Utf8ToGbk(c.file));
    EXPECT_EQ(c.accounts, LoadRememberedAccounts(ini));
    const std::optional<RememberedAccount> used = LoadRememberedAccount(ini);
    EXPECT_EQ(c.accounts.empty() ? std::nullopt : std::optional(c.accounts.back()), used);
  }

  // A file of today's one account gains a second: both listed, the first one's place kept.
  WriteBytes(ini, "[登陆信息]\r\nremember=1\r\naccount=old name\r\nexhnum=7\r\n");
  EXPECT_EQ(RememberOutcome::Added, AddRememberedAccount(ini, "jd_nick"));
  EXPECT_EQ(RememberOutcome::Added, AddRememberedAccount(ini, "青禾"));
  EXPECT_EQ((Accounts{old, nick, qing}), LoadRememberedAccounts(ini));
  EXPECT_EQ(qing, LoadRememberedAccount(ini));
  EXPECT_EQ(RememberOutcome::Renewed, AddRememberedAccount(ini, "jd_nick"));
  EXPECT_EQ((Accounts{old, nick, qing}), LoadRememberedAccounts(ini));
  EXPECT_EQ(nick, LoadRememberedAccount(ini)) << "the renewed account is the one used last";
  EXPECT_EQ("7", LoadModeSettings(ini).count);
  EXPECT_EQ(qing, FindRememberedAccount(ini, "青禾"));
  EXPECT_EQ(qing, FindRememberedAccount(ini, qing.key)) << "by its key too";
  EXPECT_EQ(std::nullopt, FindRememberedAccount(ini, "nobody"));

  ASSERT_TRUE(ForgetRememberedAccount(ini, "jd_nick"));
  EXPECT_EQ((Accounts{old, qing}), LoadRememberedAccounts(ini));
  EXPECT_EQ(old, LoadRememberedAccount(ini));
  const std::string text = GbkToUtf8(ReadBytes(ini));
  EXPECT_NE(std::string::npos, text.find("\r\naccountkey=\r\n")) << "a name from before the key got a key: " << text;
  ForgetRememberedAccount(ini);
  EXPECT_EQ((Accounts{qing}), LoadRememberedAccounts(ini));
  ForgetAllRememberedAccounts(ini);
  EXPECT_EQ(Accounts{}, LoadRememberedAccounts(ini));
  EXPECT_EQ(std::nullopt, LoadRememberedAccount(ini));
  EXPECT_EQ("0", ReadProfileString(ini, kLoginSection, "remember", ""));
}

// A hand-edited health is read for what it says: a line that is not a pass is no pass, a run that
// is not an invocation id names no run, and a field it does not know is passed over.
TEST_F(SettingsFileTest, AHealthLineThatCannotBeReadIsAbsent) {
  WriteBytes(ini,
             "[health jd]\r\nmade=last week\r\nconfirmed=2027-01-04T00:00:00Z\r\n"
             "signin=2027-01-04T00:00:00Z completed 3/3 failed=1 colour=blue run=../../x\r\n"
             "gifts=2027-01-04T00:00:00Z exploded 3/3\r\ntrials=2027-01-04T00:00:00Z completed three\r\n");
  const LoginHealth health = LoadLoginHealth(ini, "jd");
  EXPECT_EQ(std::nullopt, health.made);
  EXPECT_EQ(kMorning, health.confirmed);
  ASSERT_TRUE(health.passes[0]);
  EXPECT_EQ(3, health.passes[0]->done);
  EXPECT_EQ(1, health.passes[0]->failed);
  EXPECT_EQ("", health.passes[0]->run);
  EXPECT_FALSE(health.passes[1]);
  EXPECT_FALSE(health.passes[2]);
}

TEST(HostRolesTest, EveryRoleHasABuiltInHostAndTheRightName) {
  HostRoles roles;
  // Walking the indexes up to kHostRoleCount covers a newly added role without a change here, and
  // the name has to lead back to the same role.
  for (size_t i = 0; i < kHostRoleCount; ++i) {
    auto role = static_cast<HostRole>(i);
    EXPECT_TRUE(HostRoles::IsValidHost(roles.Host(role))) << HostRoles::RoleName(role);
    EXPECT_EQ(HostRoles::RoleByName(HostRoles::RoleName(role)), role);
  }
  // The .example domain is reserved and belongs to no real site, so the publisher's hosts have to
  // be configured before they can be reached.
  EXPECT_TRUE(roles.Host(HostRole::PublisherApiHost).ends_with(".example"));
  EXPECT_TRUE(roles.Host(HostRole::PublisherSiteHost).ends_with(".example"));
}

TEST(ConfigLocation, AHomeWinsOverTheTemporaryDirectory) {
  struct Case {
    ConfigPlaces places;
    std::filesystem::path file;
  };
  // The first place wins outright; when it is empty, the next one gets a subdirectory. A relative
  // second place is skipped in favour of the home directory. The first place is also skipped when
  // it equals the last one, even if only a trailing slash differs, and is used again when the two
  // differ.
  const Case cases[] = {
      {{"/opt/ravo", "/x", "/home/u", "/home/a", "/tmp", {}}, "/opt/ravo/config.ini"},
      {{{}, "/x", "/home/u", "/home/a", "/tmp", {}}, "/x/qinghefang-ravo/config.ini"},
      {{{}, "relative", "/home/u", "/home/a", "/tmp", {}}, "/home/u/.config/qinghefang-ravo/config.ini"},
      // Without HOME, the account's own home directory is still known.
      {{{}, {}, {}, "/home/a", "/tmp", {}}, "/home/a/.config/qinghefang-ravo/config.ini"},
      // An installed program's directory is the package's, even when this user may write there.
      {{"/usr/libexec/qinghefang-ravo", "/x", "/home/u", "/home/a", "/tmp", "/usr/libexec/qinghefang-ravo/"},
       "/x/qinghefang-ravo/config.ini"},
      {{"/opt/ravo", "/x", "/home/u", "/home/a", "/tmp", "/usr/libexec/qinghefang-ravo"}, "/opt/ravo/config.ini"},
  };
  for (const Case& c : cases) {
    const ConfigLocation location = ChooseConfigLocation(c.places);
    EXPECT_EQ(c.file, location.file);
    EXPECT_EQ("", location.problem);
  }
}

// Without any home, the settings live in a directory of the user's own under the temporary
// directory, where anybody may have created that name first.
TEST(ConfigLocation, TheTemporaryFallbackIsUsedOnlyWhenPrivate) {
  // The effective user id is part of the name, so each user has a separate directory. It must
  // match the name ChooseConfigLocation builds, or the prepared directories would go unnoticed.
  const std::string name = "qinghefang-ravo-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path& dir)> prepare;
    bool used;
  };
  // The first row prepares nothing, so the directory must be created by the call itself. Modes
  // open to others are set with chmod because the umask would trim what mkdir or a new file gets.
  std::vector<Case> cases = {
      {"created private", [](const std::filesystem::path&) {}, true},
      {"already private", [](const std::filesystem::path& dir) { mkdir(dir.c_str(), 0700); }, true},
      {"private with a private file",
       [](const std::filesystem::path& dir) {
         mkdir(dir.c_str(), 0700);
         WriteBytes(dir / "config.ini", "[hosts]\n");
         chmod((dir / "config.ini").c_str(), 0600);
       },
       true},
      {"open to others", [](const std::filesystem::path& dir) { mkdir(dir.c_str(), 0777), chmod(dir.c_str(), 0777); },
       false},
      {"a link to a directory",
       [](const std::filesystem::path& dir) {
         std::filesystem::create_directory(dir.parent_path() / "elsewhere");
         // The target is private, so being a link is the only ground left for refusing it.
         chmod((dir.parent_path() / "elsewhere").c_str(), 0700);
         std::filesystem::create_directory_symlink(dir.parent_path() / "elsewhere", dir);
       },
       false},
      {"a file", [](const std::filesystem::path& dir) { WriteBytes(dir, ""); }, false},
      {"a settings file others may change",
       [](const std::filesystem::path& dir) {
         mkdir(dir.c_str(), 0700);
         WriteBytes(dir / "config.ini", "[hosts]\n");
         chmod((dir / "config.ini").c_str(), 0666);
       },
       false},
  };
  // Another user's directory can be made only by a superuser.
  if (geteuid() == 0)
    cases.push_back({"another user's",
                     [](const std::filesystem::path& dir) {
                       mkdir(dir.c_str(), 0700);
                       // A superuser could still open this directory, so the refusal has to come
                       // from its owner and not from a failed access.
                       ASSERT_EQ(0, chown(dir.c_str(), 12345, 12345));
                     },
                     false});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each row, so that nothing prepared earlier is found under the same name.
    test::TempDir temp;
    const std::filesystem::path dir = temp / name;
    c.prepare(dir);
    const ConfigLocation location = ChooseConfigLocation({{}, {}, {}, {}, temp.path(), {}});
    if (c.used) {
      EXPECT_EQ(dir / "config.ini", location.file);
      EXPECT_EQ("", location.problem);
      struct stat info {};
      // lstat describes the entry itself and would not follow a link; the mask then leaves only
      // the permission bits.
      ASSERT_EQ(0, lstat(dir.c_str(), &info));
      EXPECT_EQ(0700u, info.st_mode & 0777);
    } else {
      // A refused directory gives no path at all, together with a message for the user.
      EXPECT_TRUE(location.file.empty());
      EXPECT_NE(std::string::npos, location.problem.find("本次不读取也不保存设置")) << location.problem;
    }
  }
}

}  // namespace
}  // namespace ravo
