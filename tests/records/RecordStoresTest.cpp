#include "records/RecordStores.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace ravo {
namespace {

using Status = RecordStores::OpenStatus;

// A file that cannot be opened reads as an empty string without an error, so it is the caller's
// comparison with the expected bytes that shows a missing file.
std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next line runs. Old content is replaced, and an empty string still creates a file of zero
// bytes.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads the file the way another program would, to see what was really stored.
class RawDb {
 public:
  // Creates the file if it is missing, which the case of another program's database relies on.
  explicit RawDb(const std::filesystem::path& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
  }
  // Closing ends this connection's locks. Several tests put a RawDb in a block of its own so that
  // this happens before the stores or the byte reader touch the file again.
  ~RawDb() { sqlite3_close_v2(db_); }

  // Every row of `sql`, each column as text, joined by "|".
  std::vector<std::string> Rows(const std::string& sql, const std::string& account) {
    std::vector<std::string> rows;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    // The query has to name its account as ?1. Binding it keeps quotes in an account name from
    // changing the SQL, and SQLITE_TRANSIENT makes SQLite take its own copy of the text.
    sqlite3_bind_text(statement, 1, account.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += '|';
        // SQLite returns a null pointer for a NULL column, which must not be appended to a string,
        // so the word NULL stands in for it.
        const unsigned char* text = sqlite3_column_text(statement, i);
        row += text ? reinterpret_cast<const char*>(text) : "NULL";
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

  // Accepts several statements separated by semicolons. A failing one is reported but does not end
  // the test, as EXPECT_EQ lets the caller carry on.
  void Exec(const std::string& sql) {
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(RecordStores, ShopsAreAddedFoundAndClearedByExactId) {
  test::TempDir dir;
  RecordStores stores;
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  EXPECT_TRUE(stores.ShopStoreOpen());
  EXPECT_TRUE(stores.TrialStoreOpen());

  // Large ids and their neighbours: the ids must compare as integers, not as rounded numbers.
  const std::int64_t ids[] = {1000099999, 9007199254740993, std::numeric_limits<std::int64_t>::max(), -3, 0};
  for (std::int64_t id : ids) {
    // Checked before each add, so a store that confuses two of the ids would already answer true
    // for the later one.
    EXPECT_FALSE(stores.HasShop(id)) << id;
    EXPECT_TRUE(stores.AddShop(id, "2026-12-14 18:00:00")) << id;
  }
  for (std::int64_t id : ids) EXPECT_TRUE(stores.HasShop(id)) << id;
  EXPECT_FALSE(stores.HasShop(1000099998));
  // The id added is 2^53 + 1. Held as a double it would round to 9007199254740992, and this
  // neighbour would wrongly be found.
  EXPECT_FALSE(stores.HasShop(9007199254740992));
  EXPECT_FALSE(stores.HasShop(9007199254740994));
  EXPECT_FALSE(stores.HasTrial(1000099999)) << "the shop store is not the trial store";

  EXPECT_TRUE(stores.ClearShops());
  for (std::int64_t id : ids) EXPECT_FALSE(stores.HasShop(id)) << id;
  // The store stays usable after a clear, with no need to open it again.
  EXPECT_TRUE(stores.AddShop(42, "2026-12-14 18:01:00"));
  EXPECT_TRUE(stores.HasShop(42));
}

TEST(RecordStores, TrialsAreRecordedOnceAndClearedApartFromShops) {
  test::TempDir dir;
  RecordStores stores;
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  EXPECT_TRUE(stores.AddTrial(880001));
  EXPECT_TRUE(stores.AddTrial(880001)) << "an existing record is not an error";
  EXPECT_TRUE(stores.AddTrial(880002));
  // The same number goes into both stores, so the clearing of one below can be told apart from the
  // clearing of both.
  EXPECT_TRUE(stores.AddShop(880001, "2026-12-14 18:00:00"));
  EXPECT_TRUE(stores.HasTrial(880001));
  EXPECT_TRUE(stores.HasTrial(880002));
  EXPECT_FALSE(stores.HasTrial(880003));

  EXPECT_TRUE(stores.ClearTrials());
  EXPECT_FALSE(stores.HasTrial(880001));
  EXPECT_FALSE(stores.HasTrial(880002));
  EXPECT_TRUE(stores.HasShop(880001)) << "clearing the trials keeps the shops";
  stores.Close();

  // Reads the table itself, to show that the rows were deleted from the file and are not merely
  // hidden from HasTrial.
  RawDb raw(dir / "records.sqlite");
  EXPECT_TRUE(raw.Rows("SELECT tryid FROM jdtry WHERE account = ?1", "alice").empty());
}

// The account key is plain data: quotes, an empty name or CJK text select their own records only.
TEST(RecordStores, EachAccountSeesOnlyItsOwnRecords) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  // The third name would select every row if it were pasted between quotes, as the condition would
  // become account = 'alice' OR ''=''. The last one differs from the first only in case and must
  // still be an account of its own.
  const std::vector<std::string> accounts = {"alice", "", "alice' OR ''='", "熊猫_jd", "ALICE"};
  RecordStores stores;
  for (size_t i = 0; i < accounts.size(); ++i) {
    // Switching accounts without closing first, as a second login would.
    ASSERT_EQ(stores.Open(file, accounts[i]).status, Status::Opened) << i;
    // Runs before this account adds anything, so even its own ids must be absent. At i = 2, for
    // example, shops 100 and 101 are already in the file under the first two accounts, and neither
    // may show.
    for (size_t j = 0; j < accounts.size(); ++j) {
      EXPECT_FALSE(stores.HasShop(100 + j)) << "account " << i << " sees shop of " << j;
      EXPECT_FALSE(stores.HasTrial(200 + j)) << "account " << i << " sees trial of " << j;
    }
    EXPECT_TRUE(stores.AddShop(100 + i, "2026-12-14 18:00:00"));
    EXPECT_TRUE(stores.AddTrial(200 + i));
  }
  stores.Close();

  // One account's clearing leaves everybody else's records, also after reopening the file.
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  EXPECT_TRUE(stores.ClearShops());
  EXPECT_TRUE(stores.ClearTrials());
  EXPECT_FALSE(stores.HasShop(100));
  // Starts at 1 because account 0 is alice, whose records were just cleared.
  for (size_t i = 1; i < accounts.size(); ++i) {
    ASSERT_EQ(stores.Open(file, accounts[i]).status, Status::Opened) << i;
    EXPECT_TRUE(stores.HasShop(100 + i)) << i;
    EXPECT_TRUE(stores.HasTrial(200 + i)) << i;
  }
}

TEST(RecordStores, RunningNumbersCountWithinTheAccount) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  RecordStores stores;
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  stores.AddShop(11, "2026-12-14 18:00:01");
  stores.AddShop(12, "2026-12-14 18:00:02");
  stores.AddTrial(21);
  stores.AddTrial(21);  // already recorded: takes no number
  stores.AddTrial(22);
  ASSERT_EQ(stores.Open(file, "bob").status, Status::Opened);
  stores.AddShop(11, "2026-12-14 18:00:03");
  stores.AddTrial(23);
  // Going back to alice must resume her own count. Her shops had reached 2 and bob's 1, so shop 13
  // takes number 3.
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  stores.AddShop(13, "2026-12-14 18:00:04");
  stores.Close();

  RawDb raw(file);
  // The number comes first in each row and sets the order, so a gap, a repeat or a wrong start
  // shows directly in the expected text.
  const std::string shops = "SELECT seq, shopid, collected_at FROM jdshop WHERE account = ?1 ORDER BY seq";
  const std::string trials = "SELECT seq, tryid FROM jdtry WHERE account = ?1 ORDER BY seq";
  EXPECT_EQ(raw.Rows(shops, "alice"),
            (std::vector<std::string>{"1|11|2026-12-14 18:00:01", "2|12|2026-12-14 18:00:02",
                                      "3|13|2026-12-14 18:00:04"}));
  EXPECT_EQ(raw.Rows(shops, "bob"), (std::vector<std::string>{"1|11|2026-12-14 18:00:03"}));
  EXPECT_EQ(raw.Rows(trials, "alice"), (std::vector<std::string>{"1|21", "2|22"}));
  EXPECT_EQ(raw.Rows(trials, "bob"), (std::vector<std::string>{"1|23"}));

  // After a clear the count starts again from nothing.
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  // Alice had three shops, so a count that outlived the clear would give shop 14 the number 4
  // instead of 1.
  stores.ClearShops();
  stores.AddShop(14, "2026-12-14 18:00:05");
  stores.Close();
  // The raw connection has been open since before the clear. Each call to Rows prepares a new
  // statement, so it reads the rows as they are now.
  EXPECT_EQ(raw.Rows(shops, "alice"), (std::vector<std::string>{"1|14|2026-12-14 18:00:05"}));
}

TEST(RecordStores, ClosedStoresRefuseEverything) {
  test::TempDir dir;
  RecordStores stores;
  // Asks for the same ids, shop 1 and trial 2, that are stored further down. After closing, a
  // false answer therefore means that the store is closed, not that the record is missing.
  auto refuses = [&](const char* when) {
    EXPECT_FALSE(stores.ShopStoreOpen()) << when;
    EXPECT_FALSE(stores.TrialStoreOpen()) << when;
    EXPECT_FALSE(stores.HasShop(1)) << when;
    EXPECT_FALSE(stores.HasTrial(2)) << when;
    EXPECT_FALSE(stores.AddShop(1, "2026-12-14 18:00:00")) << when;
    EXPECT_FALSE(stores.AddTrial(2)) << when;
    EXPECT_FALSE(stores.ClearShops()) << when;
    EXPECT_FALSE(stores.ClearTrials()) << when;
  };
  refuses("never opened");
  stores.Close();
  refuses("closed without opening");

  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  ASSERT_TRUE(stores.AddShop(1, "2026-12-14 18:00:00"));
  ASSERT_TRUE(stores.AddTrial(2));
  stores.Close();
  refuses("after closing");
  stores.Close();
  refuses("after closing twice");

  // A failed open after a good one leaves nothing open either.
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  // SQLite does not create missing folders, so this open cannot succeed. There is no damaged file
  // either, hence nothing to set aside.
  auto outcome = stores.Open(dir / "no such folder" / "records.sqlite", "alice");
  EXPECT_EQ(outcome.status, Status::Failed);
  EXPECT_TRUE(outcome.setAside.empty());
  refuses("after a failed open");
}

// The records a crashed run had added are there at the next start.
TEST(RecordStoresDeathTest, CommittedRecordsSurviveAKilledProcess) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  // The block runs in a child process. SIGKILL cannot be caught, so no destructor or Close runs
  // there, and whatever the parent finds must have reached the file during the add calls. An
  // earlier problem leaves through _Exit with code 1 or 2, which the signal check rejects.
  EXPECT_EXIT(
      {
        RecordStores stores;
        if (stores.Open(file, "alice").status != Status::Opened) std::_Exit(1);
        for (int id = 1; id <= 20; ++id) {
          if (!stores.AddShop(id, "2026-12-14 18:00:00") || !stores.AddTrial(id + 100)) std::_Exit(2);
        }
        std::raise(SIGKILL);
      },
      testing::KilledBySignal(SIGKILL), "");

  RecordStores stores;
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  // The parent looks for shops 1 to 20 and trials 101 to 120, the ids the child added before it
  // died.
  for (int id = 1; id <= 20; ++id) {
    EXPECT_TRUE(stores.HasShop(id)) << id;
    EXPECT_TRUE(stores.HasTrial(id + 100)) << id;
  }
}

// Writes a sound records file with enough records to span many pages, and returns its bytes.
std::string SoundDatabase(const std::filesystem::path& file) {
  // Opening through the stores creates the tables that the raw inserts below need.
  RecordStores stores;
  EXPECT_EQ(stores.Open(file, "alice").status, Status::Opened);
  {
    // The block closes this connection before the stores close, which makes the stores' connection
    // the last one.
    RawDb raw(file);
    // One transaction around all 5000 inserts saves a separate commit for each row.
    raw.Exec("BEGIN");
    // Shop ids run from 1000000 to 1004999. The set-aside test later asks for 1000000 to make sure
    // that none of these records reached the new file.
    for (int i = 0; i < 5000; ++i) {
      raw.Exec("INSERT INTO jdshop (account, seq, shopid, collected_at) VALUES ('alice', " +
               std::to_string(i + 1) + ", " + std::to_string(1000000 + i) + ", '2026-12-14 18:00:00')");
    }
    raw.Exec("COMMIT");
  }
  // The last connection to close writes everything back into the file itself.
  stores.Close();
  // With no log left over, the bytes of the main file alone are the whole database. Otherwise the
  // cases that cut it would start from an incomplete copy.
  EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  return ReadBytes(file);
}

// The fixed seed gives the same bytes on every run, so a failing case can be repeated.
std::string RandomBytes(size_t size) {
  std::mt19937 random(1214);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Turns a freshly written sound file into the damaged one of a case.
struct Damage {
  const char* name;
  // Receives the path the damaged file will have and may use it as a work area. The returned bytes
  // are what counts, since the test writes them over whatever was left there.
  std::string (*make)(const std::filesystem::path& file);
};

// The cases run from files that are no database at all, through databases cut at several points,
// to a valid one without the expected tables. A SQLite header is 100 bytes long, so the cut at 100
// keeps the header and nothing after it.
const Damage kDamages[] = {
    {"random bytes", [](const std::filesystem::path&) { return RandomBytes(8192); }},
    {"a text file", [](const std::filesystem::path&) { return std::string("[jdshop]\nshopid=1\n"); }},
    {"a truncated database",
     [](const std::filesystem::path& file) {
       std::string bytes = SoundDatabase(file);
       return bytes.substr(0, bytes.size() / 2);
     }},
    {"a database cut after its header",
     [](const std::filesystem::path& file) { return SoundDatabase(file).substr(0, 100); }},
    {"a database cut inside its first page",
     [](const std::filesystem::path& file) { return SoundDatabase(file).substr(0, 1000); }},
    {"a database with its middle overwritten",
     [](const std::filesystem::path& file) {
       std::string bytes = SoundDatabase(file);
       std::string noise = RandomBytes(8192);
       // Replaces as many bytes as it inserts, so the file keeps its size and its header, and the
       // damage shows only in the content further in.
       bytes.replace(bytes.size() / 2, noise.size(), noise);
       return bytes;
     }},
    {"some other program's database",
     [](const std::filesystem::path& file) {
       {
         // The inner block closes the connection before the file is read, so the table and its row
         // are in the bytes returned.
         RawDb raw(file);
         raw.Exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('keep me')");
       }
       return ReadBytes(file);
     }},
};

TEST(RecordStores, AnUnusableFileIsSetAsideWithItsBytesAndANewOneStarted) {
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.name);
    test::TempDir dir;
    const auto file = dir / "records.sqlite";
    const std::string bytes = damage.make(file);
    WriteBytes(file, bytes);
    // A log left next to the damaged file belongs to it and must not be replayed into the new one.
    WriteBytes(file.string() + "-wal", "stale log");

    RecordStores stores;
    auto outcome = stores.Open(file, "alice");
    ASSERT_EQ(outcome.status, Status::Recreated);
    EXPECT_EQ(outcome.setAside.parent_path(), dir.path());
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the name begins with the given text.
    EXPECT_EQ(outcome.setAside.filename().string().rfind("records.sqlite.corrupt-", 0), 0u)
        << outcome.setAside;
    // Comparing inside EXPECT_TRUE keeps a failure from printing whole binary files.
    EXPECT_TRUE(ReadBytes(outcome.setAside) == bytes) << "the file set aside keeps its bytes";
    // The log moves together with its database and keeps the matching name, so the two still form
    // a pair.
    EXPECT_EQ(ReadBytes(outcome.setAside.string() + "-wal"), "stale log");

    EXPECT_TRUE(stores.ShopStoreOpen());
    EXPECT_FALSE(stores.HasShop(1000000));
    EXPECT_TRUE(stores.AddShop(7, "2026-12-14 18:00:00"));
    EXPECT_TRUE(stores.AddTrial(8));
    stores.Close();
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    // Opened rather than Recreated shows that the replacement is itself a sound file and is not
    // set aside in turn.
    ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
    EXPECT_TRUE(stores.HasShop(7));
    EXPECT_TRUE(stores.HasTrial(8));
  }
}

TEST(RecordStores, FilesSetAsideInTheSameSecondKeepApart) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  RecordStores stores;
  std::vector<std::filesystem::path> asides;
  // The rounds follow each other quickly, so a name built from the time in seconds alone could
  // repeat. The content differs per round, which lets the check at the end notice one file
  // overwriting another.
  for (int i = 0; i < 3; ++i) {
    WriteBytes(file, "damaged " + std::to_string(i));
    auto outcome = stores.Open(file, "alice");
    ASSERT_EQ(outcome.status, Status::Recreated) << i;
    asides.push_back(outcome.setAside);
    stores.Close();
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(asides[i]), "damaged " + std::to_string(i)) << asides[i];
}

TEST(RecordStores, AnEmptyFileIsUsedAsANewDatabase) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  // SQLite treats a file of zero bytes as a new database, so this is not damage and nothing is
  // moved away.
  WriteBytes(file, "");
  RecordStores stores;
  auto outcome = stores.Open(file, "alice");
  EXPECT_EQ(outcome.status, Status::Opened);
  EXPECT_TRUE(outcome.setAside.empty());
  EXPECT_TRUE(stores.AddShop(1, "2026-12-14 18:00:00"));
  // Counted while the stores are still open, because the -wal and -shm files go when the last
  // connection closes. A fourth entry would mean that the empty file had been set aside after all.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "file, -wal, -shm";
}

// A layout from a later version of the program is neither used nor moved away.
TEST(RecordStores, AFileOfALaterLayoutIsLeftAlone) {
  // The very next version as well as a far one: the boundary is where a wrong comparison shows.
  for (const int later : {3, 99}) {
    SCOPED_TRACE(later);
    test::TempDir dir;
    const auto file = dir / "records.sqlite";
    {
      RecordStores stores;
      ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
      ASSERT_TRUE(stores.AddShop(5, "2026-12-14 18:00:00"));
    }
    {
      RawDb raw(file);
      raw.Exec("PRAGMA user_version = " + std::to_string(later));
    }
    const std::string before = ReadBytes(file);
    RecordStores stores;
    auto outcome = stores.Open(file, "alice");
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_TRUE(outcome.setAside.empty());
    EXPECT_EQ(outcome.problem, "由更新版本的程序写入");
    EXPECT_FALSE(stores.ShopStoreOpen());
    EXPECT_FALSE(stores.HasShop(5));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  }
}

// A file that another program holds locked is sound: waiting for it must not be taken for damage.
TEST(RecordStores, ALockedFileFailsToOpenAndIsNotSetAside) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  RecordStores stores;
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  ASSERT_TRUE(stores.AddShop(5, "2026-12-14 18:00:00"));
  stores.Close();
  {
    RawDb holder(file);
    holder.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT");
    auto outcome = stores.Open(file, "alice");
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_TRUE(outcome.setAside.empty());
    EXPECT_EQ(outcome.problem, "正被另一个程序使用");
    EXPECT_FALSE(stores.ShopStoreOpen());
  }
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  EXPECT_TRUE(stores.HasShop(5));
}

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process whose file accesses are checked like an ordinary user's. Root
// reads and writes a mode-000 file anyway, so as root the child takes the ids of "nobody" and `dir`
// is handed to it. The child's exit code; -1 when it could not drop root; the child is ended by its
// id if it does not finish in time.
template <typename Body>
int ExitCodeAsOrdinaryUser(const std::filesystem::path& dir, Body body) {
  constexpr uid_t kNobody = 65534;
  const bool root = geteuid() == 0;
  if (root && chown(dir.c_str(), kNobody, kNobody) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (root && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                 setresuid(kNobody, kNobody, kNobody) != 0))
      _exit(100);
    _exit(body());
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      ADD_FAILURE() << "the child did not finish";
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 100 ? -1 : WEXITSTATUS(status);
}

// A file the program may not read says nothing about its contents: it stays as it is, with its
// records, and the stores stay closed with the reason.
TEST(RecordStores, AFileThatMayNotBeReadIsLeftAloneAndTheReasonGiven) {
  test::TempDir dir;
  const auto file = dir / "records.sqlite";
  {
    RecordStores stores;
    ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
    ASSERT_TRUE(stores.AddShop(5, "2026-12-14 18:00:00"));
  }
  const std::string before = ReadBytes(file);
  ASSERT_EQ(chmod(file.c_str(), 0), 0);

  const int code = ExitCodeAsOrdinaryUser(dir.path(), [&file] {
    RecordStores stores;
    const RecordStores::OpenOutcome outcome = stores.Open(file, "alice");
    if (outcome.status != Status::Failed) return 1;
    if (!outcome.setAside.empty()) return 2;
    if (outcome.problem != "没有读写权限") return 3;
    return stores.ShopStoreOpen() ? 4 : 0;
  });
  if (code == -1) GTEST_SKIP() << "cannot run a process without root's access to every file here";
  EXPECT_EQ(code, 0) << "1: opened, 2: set aside, 3: another reason, 4: left open";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"records.sqlite"});

  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_TRUE(ReadBytes(file) == before) << "the file keeps its bytes";
  RecordStores stores;
  ASSERT_EQ(stores.Open(file, "alice").status, Status::Opened);
  EXPECT_TRUE(stores.HasShop(5));
}

// The records say which shops and trials the account has; nobody else on the machine may read
// them, nor the logs SQLite keeps beside them.
TEST(RecordStores, NewFilesAreTheOwnersAlone) {
  const mode_t umaskBefore = umask(022);
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "after a damaged file was set aside" : "a new file");
    test::TempDir dir;
    const auto file = dir / "records.sqlite";
    if (damaged) WriteBytes(file, "not a database");
    RecordStores stores;
    ASSERT_EQ(stores.Open(file, "alice").status, damaged ? Status::Recreated : Status::Opened);
    ASSERT_TRUE(stores.AddShop(5, "2026-12-14 18:00:00"));
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat info {};
      ASSERT_EQ(stat((file.string() + suffix).c_str(), &info), 0) << suffix;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << suffix;
    }
  }
  umask(umaskBefore);
}

// The gift run adds and checks on its worker while the window may clear or read.
TEST(RecordStores, ConcurrentUseLosesNothing) {
  test::TempDir dir;
  RecordStores stores;
  ASSERT_EQ(stores.Open(dir / "records.sqlite", "alice").status, Status::Opened);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 60;
  // Worker threads only count their failures, and the main thread checks the sum once they have
  // been joined.
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The ranges do not overlap: thread 0 uses 0 to 59, thread 1 uses 1000 to 1059, and so on.
        // No thread can therefore find its shop already there before adding it.
        std::int64_t id = t * 1000 + i;
        if (stores.HasShop(id)) ++failures;
        if (!stores.AddShop(id, "2026-12-14 18:00:00") || !stores.HasShop(id)) ++failures;
        // The second call makes the threads compete for the same records. The remainder is between
        // 0 and 6, ids that thread 0 adds as well, and 1000 % 7, for example, is 6. These add no
        // rows beyond the 240.
        if (!stores.AddTrial(id) || !stores.AddTrial(id % 7)) ++failures;
      }
    });
  }
  // The answers are ignored, as this thread is only there to read while the others write.
  std::thread reader([&] {
    while (writing) {
      stores.HasTrial(3);
      stores.ShopStoreOpen();
    }
  });
  for (auto& thread : threads) thread.join();
  // Cleared only after all writers are joined, so the reader goes on for as long as they write.
  writing = false;
  reader.join();
  EXPECT_EQ(failures, 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      EXPECT_TRUE(stores.HasShop(t * 1000 + i));
      EXPECT_TRUE(stores.HasTrial(t * 1000 + i));
    }
  }
  stores.Close();

  // Every record got its own running number.
  RawDb raw(dir / "records.sqlite");
  // Four threads with 60 ids each make 240 rows. With as many distinct numbers and a highest of
  // 240, counting from 1, there is neither a gap nor a repeat.
  auto counts = raw.Rows("SELECT COUNT(*), COUNT(DISTINCT seq), MAX(seq) FROM jdshop WHERE account = ?1", "alice");
  EXPECT_EQ(counts, std::vector<std::string>{"240|240|240"});
  counts = raw.Rows("SELECT COUNT(*), COUNT(DISTINCT seq), MAX(seq) FROM jdtry WHERE account = ?1", "alice");
  EXPECT_EQ(counts, std::vector<std::string>{"240|240|240"});
}

}  // namespace
}  // namespace ravo
