#include "records/RecordStores.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>

namespace ravo {
namespace {

// Kept in the file's user_version. A later layout raises it and adds, in TryOpenUnchecked, the step
// that brings a file of each lower number up to date; a file with a higher number is left alone.
constexpr int kSchemaVersion = 2;

// Running numbers are record count + 1 within the account. Records only ever leave a store all at
// once (a whole account's clear), so the highest number in use is the count and an index on
// (account, seq) finds it without walking the account's records.
constexpr const char* kSchema = R"sql(
CREATE TABLE jdshop (
  account      TEXT    NOT NULL,
  seq          INTEGER NOT NULL,
  shopid       INTEGER NOT NULL,
  collected_at TEXT    NOT NULL,
  UNIQUE (account, seq)
);
CREATE INDEX jdshop_by_shop ON jdshop (account, shopid);
CREATE TABLE jdtry (
  account TEXT    NOT NULL,
  seq     INTEGER NOT NULL,
  tryid   INTEGER NOT NULL,
  UNIQUE (account, seq),
  UNIQUE (account, tryid)
);
)sql";

// Version 2: the ledger. Sources, kinds and ends are stored as the numbers of their enums, which
// therefore only ever grow at their ends. Each row carries its day so that the totals of a day can be
// found again from the rows.
constexpr const char* kLedgerSchema = R"sql(
CREATE TABLE gift (
  account TEXT    NOT NULL,
  day     TEXT    NOT NULL,
  at      TEXT    NOT NULL,
  shopid  INTEGER NOT NULL,
  beans   INTEGER NOT NULL,
  coupons INTEGER NOT NULL,
  source  INTEGER NOT NULL
);
CREATE INDEX gift_by_day ON gift (account, day);
CREATE TABLE pass (
  account    TEXT    NOT NULL,
  day        TEXT    NOT NULL,
  kind       INTEGER NOT NULL,
  started_at TEXT    NOT NULL,
  ended_at   TEXT    NOT NULL,
  gained     INTEGER NOT NULL,
  empty      INTEGER NOT NULL,
  skipped    INTEGER NOT NULL,
  failed     INTEGER NOT NULL,
  beans      INTEGER NOT NULL,
  end_kind   INTEGER NOT NULL,
  why        TEXT    NOT NULL
);
CREATE INDEX pass_by_day ON pass (account, day);
CREATE TABLE application (
  account  TEXT    NOT NULL,
  day      TEXT    NOT NULL,
  at       TEXT    NOT NULL,
  tryid    INTEGER NOT NULL,
  accepted INTEGER NOT NULL,
  answer   TEXT    NOT NULL
);
CREATE INDEX application_by_day ON application (account, day);
CREATE TABLE balance (
  account TEXT    NOT NULL,
  day     TEXT    NOT NULL,
  at      TEXT    NOT NULL,
  beans   INTEGER NOT NULL
);
CREATE INDEX balance_by_day ON balance (account, day);
CREATE TABLE day_total (
  account         TEXT    NOT NULL,
  day             TEXT    NOT NULL,
  gifts           INTEGER NOT NULL,
  coupons         INTEGER NOT NULL,
  gift_list_beans INTEGER NOT NULL,
  probe_beans     INTEGER NOT NULL,
  signin_beans    INTEGER NOT NULL,
  passes          INTEGER NOT NULL,
  pass_beans      INTEGER NOT NULL,
  applications    INTEGER NOT NULL,
  accepted        INTEGER NOT NULL,
  balance         INTEGER,
  balance_at      TEXT,
  PRIMARY KEY (account, day)
) WITHOUT ROWID;
)sql";

// Also version 2, added to a file of that version that lacks it when the file is opened: the
// follows the program made, until their shop is unfollowed. `why` is a FollowReason.
constexpr const char* kFollowSchema = R"sql(
CREATE TABLE IF NOT EXISTS follow (
  account TEXT    NOT NULL,
  at      TEXT    NOT NULL,
  shopid  INTEGER NOT NULL,
  why     INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS follow_by_shop ON follow (account, shopid);
)sql";
constexpr const char* kHasFollowTable = "SELECT COUNT(*) FROM sqlite_schema WHERE type = 'table' AND name = 'follow'";

constexpr const char* kHasShop = "SELECT 1 FROM jdshop WHERE account = ?1 AND shopid = ?2 LIMIT 1";
constexpr const char* kAddShop =
    "INSERT INTO jdshop (account, seq, shopid, collected_at) "
    "SELECT ?1, COALESCE(MAX(seq), 0) + 1, ?2, ?3 FROM jdshop WHERE account = ?1";
constexpr const char* kClearShops = "DELETE FROM jdshop WHERE account = ?1";
constexpr const char* kHasTrial = "SELECT 1 FROM jdtry WHERE account = ?1 AND tryid = ?2 LIMIT 1";
constexpr const char* kAddTrial =
    "INSERT INTO jdtry (account, seq, tryid) "
    "SELECT ?1, COALESCE(MAX(seq), 0) + 1, ?2 FROM jdtry WHERE account = ?1 "
    "ON CONFLICT (account, tryid) DO NOTHING";
constexpr const char* kClearTrials = "DELETE FROM jdtry WHERE account = ?1";
constexpr const char* kAddGift =
    "INSERT INTO gift (account, day, at, shopid, beans, coupons, source) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";
constexpr const char* kAddPass =
    "INSERT INTO pass (account, day, kind, started_at, ended_at, gained, empty, skipped, failed, beans, end_kind, why) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr const char* kAddApplication =
    "INSERT INTO application (account, day, at, tryid, accepted, answer) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kAddBalance = "INSERT INTO balance (account, day, at, beans) VALUES (?1, ?2, ?3, ?4)";
// Adds to a day's totals; the balance is the one seen last that day, whichever order they arrive in.
constexpr const char* kAddToDay =
    "INSERT INTO day_total (account, day, gifts, coupons, gift_list_beans, probe_beans, signin_beans, passes, "
    "pass_beans, applications, accepted, balance, balance_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13) "
    "ON CONFLICT (account, day) DO UPDATE SET gifts = gifts + excluded.gifts, coupons = coupons + excluded.coupons, "
    "gift_list_beans = gift_list_beans + excluded.gift_list_beans, probe_beans = probe_beans + excluded.probe_beans, "
    "signin_beans = signin_beans + excluded.signin_beans, passes = passes + excluded.passes, "
    "pass_beans = pass_beans + excluded.pass_beans, applications = applications + excluded.applications, "
    "accepted = accepted + excluded.accepted, "
    "balance = CASE WHEN excluded.balance_at IS NOT NULL AND (balance_at IS NULL OR excluded.balance_at >= balance_at) "
    "THEN excluded.balance ELSE balance END, "
    "balance_at = CASE WHEN excluded.balance_at IS NOT NULL AND (balance_at IS NULL OR excluded.balance_at >= balance_at) "
    "THEN excluded.balance_at ELSE balance_at END";
constexpr const char* kReadDays =
    "SELECT day, gifts, coupons, gift_list_beans, probe_beans, signin_beans, passes, pass_beans, applications, "
    "accepted, balance, balance_at FROM day_total WHERE account = ?1 AND day BETWEEN ?2 AND ?3 ORDER BY day";
constexpr const char* kAddFollow = "INSERT INTO follow (account, at, shopid, why) VALUES (?1, ?2, ?3, ?4)";
constexpr const char* kFollowedShops = "SELECT DISTINCT shopid FROM follow WHERE account = ?1 ORDER BY shopid";
constexpr const char* kForgetFollow = "DELETE FROM follow WHERE account = ?1 AND shopid = ?2";
constexpr const char* kBegin = "BEGIN IMMEDIATE";
constexpr const char* kCommit = "COMMIT";
constexpr const char* kRollback = "ROLLBACK";

// The statements of version 1 come first, then those of version 2 without its follows: a file is
// checked against the statements of what it holds before it is brought up to date.
constexpr int kVersion1Statements = 6;
constexpr int kWithoutFollowStatements = 15;
constexpr const char* kStatementSql[] = {kHasShop,  kAddShop,        kClearShops, kHasTrial, kAddTrial,
                                         kClearTrials, kAddGift,     kAddPass,    kAddApplication,
                                         kAddBalance, kAddToDay,     kReadDays,   kBegin,    kCommit,
                                         kRollback,  kAddFollow,     kFollowedShops, kForgetFollow};
constexpr int kStatementCount = sizeof kStatementSql / sizeof kStatementSql[0];

// "YYYY-MM-DD" at the start of a moment, or empty.
std::string DayOf(const std::string& moment) {
  if (moment.size() < 10) return {};
  for (int i = 0; i < 10; ++i) {
    const char c = moment[i];
    if (i == 4 || i == 7 ? c != '-' : (c < '0' || c > '9')) return {};
  }
  return moment.substr(0, 10);
}

// Cuts outside text to the limit without splitting a UTF-8 character.
std::string Bounded(const std::string& text) {
  if (text.size() <= kLedgerTextLimit) return text;
  std::size_t end = kLedgerTextLimit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// How long to wait for another instance of the program that is writing the same file.
constexpr int kBusyTimeoutMs = 5000;

// SQLite takes UTF-8 file names on every platform.
std::string Utf8Path(const std::filesystem::path& file) {
  std::u8string text = file.u8string();
  return std::string(text.begin(), text.end());
}

std::string LocalStamp() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  localtime_s(&parts, &now);
#else
  localtime_r(&now, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
  return text;
}

// The companions SQLite keeps next to a database; they belong to it and travel with it.
constexpr const char* kCompanions[] = {"-wal", "-shm", "-journal"};

std::filesystem::path WithSuffix(const std::filesystem::path& file, const std::string& suffix) {
  std::filesystem::path result = file;
  result += suffix;
  return result;
}

// Why a file could not be used, in the words of the message that says so.
std::string SystemProblem(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "没有读写权限";
    case EROFS:
      return "所在的文件系统只能读取";
    case ENOSPC:
    case EDQUOT:
      return "磁盘空间不足";
    case ENOENT:
    case ENOTDIR:
      return "所在的目录不存在";
    case EISDIR:
      return "这是一个目录";
    case 0:
      return "无法打开";
    default:
      return "系统错误 " + std::to_string(error) + "：" + std::system_category().message(error);
  }
}

std::string SqliteProblem(int code, int systemError) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "正被另一个程序使用";
    case SQLITE_READONLY:
      return "只能读取，不能写入";
    case SQLITE_FULL:
      return "磁盘空间不足";
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "没有读写权限";
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
      return SystemProblem(systemError);
    default:
      return std::string("SQLite 错误：") + sqlite3_errstr(code);
  }
}

enum class Head { Database, NotDatabase, Unreadable };

// SQLite takes a file too short to hold a page for an empty database and would write over it, so
// anything that does not start like a database is caught here. A file that cannot be read at all
// says nothing about its contents: it is not a sign of damage.
Head ReadHead(const std::filesystem::path& file, int& error) {
  static constexpr char kMagic[] = "SQLite format 3";  // with its terminating zero: 16 bytes
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = errno;
    return Head::Unreadable;
  }
  char head[sizeof kMagic] = {};
  size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = read(fd, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = errno;
      close(fd);
      return Head::Unreadable;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (got == 0) return Head::Database;  // empty: SQLite starts a new database in it
  return got == sizeof head && std::memcmp(head, kMagic, sizeof head) == 0 ? Head::Database : Head::NotDatabase;
}

// The records are the account's own: a new file is made private before SQLite opens it, and SQLite
// gives its journal, log and shared-memory files the database's mode. 0 or the errno.
int CreatePrivateFile(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return errno == EEXIST ? 0 : errno;  // another instance made it meanwhile
  close(fd);
  return 0;
}

// What went wrong while opening: either SQLite read the file and found it is not a database we can
// use (set it aside), or something else stands in the way (no permission, a lock held elsewhere, a
// full disk) and the file must be left.
enum class Trouble { None, BadFile, Other };

Trouble Classify(int code) {
  switch (code & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return Trouble::None;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Trouble::BadFile;
    default:
      return Trouble::Other;
  }
}

}  // namespace

struct RecordStores::Impl {
  mutable std::mutex mutex;
  sqlite3* db = nullptr;
  std::string account;
  // Why the last open failed when it was not for a bad file.
  std::string problem;
  sqlite3_stmt* hasShop = nullptr;
  sqlite3_stmt* addShop = nullptr;
  sqlite3_stmt* clearShops = nullptr;
  sqlite3_stmt* hasTrial = nullptr;
  sqlite3_stmt* addTrial = nullptr;
  sqlite3_stmt* clearTrials = nullptr;
  sqlite3_stmt* addGift = nullptr;
  sqlite3_stmt* addPass = nullptr;
  sqlite3_stmt* addApplication = nullptr;
  sqlite3_stmt* addBalance = nullptr;
  sqlite3_stmt* addToDay = nullptr;
  sqlite3_stmt* readDays = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
  sqlite3_stmt* rollback = nullptr;
  sqlite3_stmt* addFollow = nullptr;
  sqlite3_stmt* followedShops = nullptr;
  sqlite3_stmt* forgetFollow = nullptr;

  sqlite3_stmt** Statements[kStatementCount] = {&hasShop,    &addShop,    &clearShops,     &hasTrial, &addTrial,
                                                &clearTrials, &addGift,   &addPass,        &addApplication,
                                                &addBalance,  &addToDay,  &readDays,       &begin,    &commit,
                                                &rollback,    &addFollow, &followedShops,  &forgetFollow};

  void CloseLocked() {
    FinalizeStatements();
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    account.clear();
  }

  // Classify, keeping what stood in the way for the message.
  Trouble Check(int code) {
    Trouble trouble = Classify(code);
    if (trouble == Trouble::Other) problem = SqliteProblem(code, db ? sqlite3_system_errno(db) : 0);
    return trouble;
  }

  // The same for a code that is known to be a failure, whatever it is.
  Trouble Failure(int code) {
    const Trouble trouble = Check(code);
    if (trouble != Trouble::None) return trouble;
    problem = SqliteProblem(code, 0);
    return Trouble::Other;
  }

  // Runs statements that return nothing of interest; the result code of the first failure.
  int Exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

  // Reads a single integer, e.g. a pragma's value.
  int QueryInt(const char* sql, long long& value) {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    if (code != SQLITE_OK) return code;
    code = sqlite3_step(statement);
    if (code == SQLITE_ROW) {
      value = sqlite3_column_int64(statement, 0);
      code = SQLITE_OK;
    }
    sqlite3_finalize(statement);
    return code;
  }

  // A quick structural check of the whole file; "ok" on a sound one.
  Trouble QuickCheck() {
    sqlite3_stmt* statement = nullptr;
    int code = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (code != SQLITE_OK) return Check(code);
    code = sqlite3_step(statement);
    Trouble trouble = Check(code);
    if (code == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (!text || std::string(reinterpret_cast<const char*>(text)) != "ok") trouble = Trouble::BadFile;
    }
    sqlite3_finalize(statement);
    return trouble;
  }

  // Opens `file` and makes it ready for use; on failure the connection is closed again.
  Trouble TryOpen(const std::filesystem::path& file) {
    Trouble trouble = TryOpenUnchecked(file);
    // A sound file (even one we cannot use) is closed the ordinary way, which tidies its log away.
    if (db && trouble != Trouble::BadFile) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    if (trouble != Trouble::None) CloseLocked();
    return trouble;
  }

  Trouble TryOpenUnchecked(const std::filesystem::path& file) {
    int code = sqlite3_open_v2(Utf8Path(file).c_str(), &db,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) return Check(code);
    // A write-protected file is still readable and its records are sound; leave it for the user.
    if (sqlite3_db_readonly(db, "main") != 0) {
      problem = "只能读取，不能写入";
      return Trouble::Other;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Until the file is known to be sound, closing must not fold the log into it nor delete the log.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    // Nothing is written before the file is known to be ours, so a file set aside keeps its bytes.
    long long version = 0;
    if (Trouble t = Check(QueryInt("PRAGMA user_version", version)); t != Trouble::None) return t;
    if (version > kSchemaVersion) {  // written by a newer program: leave it be
      problem = "由更新版本的程序写入";
      return Trouble::Other;
    }
    if (Trouble t = QuickCheck(); t != Trouble::None) return t;
    if (version == 0) {
      long long objects = 0;
      if (Trouble t = Check(QueryInt("SELECT COUNT(*) FROM sqlite_schema", objects)); t != Trouble::None)
        return t;
      // A database with tables but no version of ours is someone else's file.
      if (objects != 0) return Trouble::BadFile;
    } else if (Trouble t = PrepareStatements(version == 1 ? kVersion1Statements : kWithoutFollowStatements);
               t != Trouble::None) {
      return t;
    }
    // A file of this version written before it kept follows gets their table: no later program needs
    // to tell the two apart.
    long long followTable = 0;
    if (version == kSchemaVersion) {
      if (Trouble t = Check(QueryInt(kHasFollowTable, followTable)); t != Trouble::None) return t;
    }

    // WAL with a sync on every commit: a record that AddShop/AddTrial reported as stored is on the
    // disk, even if the program or the machine stops right after.
    if (Trouble t = Check(Exec("PRAGMA journal_mode = WAL")); t != Trouble::None) return t;
    if (Trouble t = Check(Exec("PRAGMA synchronous = FULL")); t != Trouble::None) return t;

    if (version < kSchemaVersion || followTable == 0) {
      // The layout and its version change together or not at all, so a failure here leaves the
      // file as the earlier program wrote it.
      FinalizeStatements();
      if (Trouble t = Check(Exec("BEGIN IMMEDIATE")); t != Trouble::None) return t;
      // Another instance of the program may have brought the file up while this one waited.
      code = QueryInt("PRAGMA user_version", version);
      if (code == SQLITE_OK && version == 0) code = Exec(kSchema);
      if (code == SQLITE_OK && version < 2) code = Exec(kLedgerSchema);
      if (code == SQLITE_OK) code = Exec(kFollowSchema);
      if (code == SQLITE_OK && version < kSchemaVersion)
        code = Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
      if (code == SQLITE_OK) code = Exec("COMMIT");
      if (code != SQLITE_OK) {
        Exec("ROLLBACK");
        return Failure(code);
      }
    }
    return PrepareStatements(kStatementCount);
  }

  void FinalizeStatements() {
    for (sqlite3_stmt** statement : Statements) {
      sqlite3_finalize(*statement);
      *statement = nullptr;
    }
  }

  Trouble PrepareStatements(int count) {
    for (int i = 0; i < count; ++i) {
      if (*Statements[i]) continue;
      int code = sqlite3_prepare_v3(db, kStatementSql[i], -1, SQLITE_PREPARE_PERSISTENT, Statements[i], nullptr);
      // Our version number over tables that do not fit our statements: not a file of ours.
      if (code == SQLITE_ERROR) return Trouble::BadFile;
      if (code != SQLITE_OK) return Failure(code);
    }
    return Trouble::None;
  }

  bool Has(sqlite3_stmt* statement, std::int64_t id) const {
    if (!db) return false;
    sqlite3_bind_text(statement, 1, account.data(), static_cast<int>(account.size()), SQLITE_STATIC);
    sqlite3_bind_int64(statement, 2, id);
    bool found = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return found;
  }

  // Steps a statement that writes; each is its own committed transaction.
  bool Write(sqlite3_stmt* statement) const {
    bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return done;
  }

  // What a ledger row adds to its day, in the order of kAddToDay's columns from ?3 on.
  struct DayDelta {
    std::int64_t gifts = 0, coupons = 0, giftListBeans = 0, probeBeans = 0, signInBeans = 0, passes = 0,
                 passBeans = 0, applications = 0, accepted = 0;
    const std::int64_t* balance = nullptr;
    const std::string* balanceAt = nullptr;
  };

  // Writes the bound `row` and its day's totals in one transaction; `row` is reset either way.
  bool WriteWithDay(sqlite3_stmt* row, const std::string& day, const DayDelta& delta) {
    bool done = Write(begin);
    if (done) done = StepWithDay(row, day, delta) && Write(commit);
    if (!done) Abandon();
    return done;
  }

  // Ends a transaction that could not be committed.
  void Abandon() {
    if (!sqlite3_get_autocommit(db)) Write(rollback);
  }

  // The bound `row` and its day's totals within a transaction begun by the caller; both statements
  // are reset either way.
  bool StepWithDay(sqlite3_stmt* row, const std::string& day, const DayDelta& delta) {
    sqlite3_stmt* toDay = addToDay;
    BindAccount(toDay);
    sqlite3_bind_text(toDay, 2, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
    const std::int64_t counts[] = {delta.gifts,     delta.coupons,      delta.giftListBeans,
                                   delta.probeBeans, delta.signInBeans, delta.passes,
                                   delta.passBeans,  delta.applications, delta.accepted};
    for (int i = 0; i < 9; ++i) sqlite3_bind_int64(toDay, 3 + i, counts[i]);
    if (delta.balance) sqlite3_bind_int64(toDay, 12, *delta.balance);
    if (delta.balanceAt)
      sqlite3_bind_text(toDay, 13, delta.balanceAt->data(), static_cast<int>(delta.balanceAt->size()), SQLITE_STATIC);

    const bool done = Write(row) && Write(toDay);
    if (!done) {
      sqlite3_reset(row);
      sqlite3_clear_bindings(row);
      sqlite3_reset(toDay);
      sqlite3_clear_bindings(toDay);
    }
    return done;
  }

  // A gift's row, its day's totals and, when its draw followed the shop, the follow, within a
  // transaction begun by the caller.
  bool StepGift(const GiftEntry& gift, const std::string& day) {
    if (!StepWithDay(addGift, day, BindGift(gift, day))) return false;
    return !gift.followedShop || StepFollow({gift.shopId, gift.at, FollowReason::GiftDraw});
  }

  // A follow's row, alone or within a caller's transaction.
  bool StepFollow(const FollowEntry& follow) {
    BindAccount(addFollow);
    sqlite3_bind_text(addFollow, 2, follow.at.data(), static_cast<int>(follow.at.size()), SQLITE_STATIC);
    sqlite3_bind_int64(addFollow, 3, follow.shopId);
    sqlite3_bind_int(addFollow, 4, static_cast<int>(follow.why));
    return Write(addFollow);
  }

  bool BindAccount(sqlite3_stmt* statement) const {
    return sqlite3_bind_text(statement, 1, account.data(), static_cast<int>(account.size()), SQLITE_STATIC) ==
           SQLITE_OK;
  }

  // Binds a gift's row, whose day `day` outlives the step, and says what it adds to that day.
  DayDelta BindGift(const GiftEntry& gift, const std::string& day) const {
    sqlite3_stmt* row = addGift;
    BindAccount(row);
    sqlite3_bind_text(row, 2, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
    sqlite3_bind_text(row, 3, gift.at.data(), static_cast<int>(gift.at.size()), SQLITE_STATIC);
    sqlite3_bind_int64(row, 4, gift.shopId);
    sqlite3_bind_int64(row, 5, gift.beans);
    sqlite3_bind_int64(row, 6, gift.coupons);
    sqlite3_bind_int(row, 7, static_cast<int>(gift.source));
    DayDelta delta;
    delta.gifts = 1;
    delta.coupons = gift.coupons;
    switch (gift.source) {
      case GiftSource::GiftList: delta.giftListBeans = gift.beans; break;
      case GiftSource::Probe: delta.probeBeans = gift.beans; break;
      case GiftSource::SignInReward: delta.signInBeans = gift.beans; break;
    }
    return delta;
  }
};

namespace {

// Moves an unusable database and its companions to "<name>.corrupt-<local time>[-n]", keeping them.
bool SetAside(const std::filesystem::path& file, std::filesystem::path& aside) {
  std::error_code error;
  std::string stem = file.filename().string() + ".corrupt-" + LocalStamp();
  aside = file.parent_path() / stem;
  for (int n = 2; std::filesystem::exists(aside, error) || error; ++n) {
    if (n > 1000) return false;
    aside = file.parent_path() / (stem + "-" + std::to_string(n));
  }
  std::filesystem::rename(file, aside, error);
  if (error) return false;
  for (const char* companion : kCompanions) {
    std::filesystem::path from = WithSuffix(file, companion);
    if (std::filesystem::exists(from, error)) std::filesystem::rename(from, WithSuffix(aside, companion), error);
  }
  return true;
}

}  // namespace

RecordStores::RecordStores() : impl_(std::make_unique<Impl>()) {}

RecordStores::~RecordStores() { Close(); }

RecordStores::OpenOutcome RecordStores::Open(const std::filesystem::path& file, const std::string& account) {
  std::lock_guard lock(impl_->mutex);
  impl_->CloseLocked();
  OpenOutcome outcome;

  impl_->problem.clear();
  const auto failed = [&](std::string problem) {
    outcome.problem = problem.empty() ? "无法打开" : std::move(problem);
    return outcome;
  };

  std::error_code error;
  const bool existed = std::filesystem::is_regular_file(file, error);
  Trouble trouble = Trouble::None;
  if (existed) {
    int readError = 0;
    const Head head = ReadHead(file, readError);
    if (head == Head::Unreadable) return failed(SystemProblem(readError));
    if (head == Head::NotDatabase) trouble = Trouble::BadFile;
  } else if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
    if (const int createError = CreatePrivateFile(file); createError != 0) return failed(SystemProblem(createError));
  }
  if (trouble == Trouble::None) trouble = impl_->TryOpen(file);
  if (trouble == Trouble::BadFile && existed) {
    if (!SetAside(file, outcome.setAside)) {
      outcome.setAside.clear();
      return failed("已损坏，但无法改名保留");
    }
    if (const int createError = CreatePrivateFile(file); createError != 0) return failed(SystemProblem(createError));
    trouble = impl_->TryOpen(file);
    if (trouble != Trouble::None) return failed(impl_->problem);
    outcome.status = OpenStatus::Recreated;
  } else if (trouble != Trouble::None) {
    return failed(impl_->problem);
  } else {
    outcome.status = OpenStatus::Opened;
  }
  impl_->account = account;
  return outcome;
}

void RecordStores::Close() {
  std::lock_guard lock(impl_->mutex);
  impl_->CloseLocked();
}

bool RecordStores::ShopStoreOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->db != nullptr;
}

bool RecordStores::TrialStoreOpen() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->db != nullptr;
}

bool RecordStores::HasShop(std::int64_t shopId) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Has(impl_->hasShop, shopId);
}

bool RecordStores::AddShop(std::int64_t shopId, const std::string& collectedAt) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  sqlite3_stmt* statement = impl_->addShop;
  impl_->BindAccount(statement);
  sqlite3_bind_int64(statement, 2, shopId);
  sqlite3_bind_text(statement, 3, collectedAt.data(), static_cast<int>(collectedAt.size()), SQLITE_STATIC);
  return impl_->Write(statement);
}

bool RecordStores::ClearShops() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  impl_->BindAccount(impl_->clearShops);
  return impl_->Write(impl_->clearShops);
}

bool RecordStores::HasTrial(std::int64_t trialId) const {
  std::lock_guard lock(impl_->mutex);
  return impl_->Has(impl_->hasTrial, trialId);
}

bool RecordStores::AddTrial(std::int64_t trialId) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  sqlite3_stmt* statement = impl_->addTrial;
  impl_->BindAccount(statement);
  sqlite3_bind_int64(statement, 2, trialId);
  return impl_->Write(statement);
}

bool RecordStores::ClearTrials() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  impl_->BindAccount(impl_->clearTrials);
  return impl_->Write(impl_->clearTrials);
}

namespace {

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

}  // namespace

bool RecordStores::RecordGift(const GiftEntry& gift) { return RecordGifts({gift}); }

bool RecordStores::RecordPass(const PassEntry& pass) {
  std::lock_guard lock(impl_->mutex);
  const std::string day = DayOf(pass.startedAt);
  if (!impl_->db || day.empty() || DayOf(pass.endedAt).empty()) return false;
  const std::string why = Bounded(pass.why);
  sqlite3_stmt* row = impl_->addPass;
  impl_->BindAccount(row);
  BindText(row, 2, day);
  sqlite3_bind_int(row, 3, static_cast<int>(pass.kind));
  BindText(row, 4, pass.startedAt);
  BindText(row, 5, pass.endedAt);
  const std::int64_t counts[] = {pass.gained, pass.empty, pass.skipped, pass.failed, pass.beans};
  for (int i = 0; i < 5; ++i) sqlite3_bind_int64(row, 6 + i, counts[i]);
  sqlite3_bind_int(row, 11, static_cast<int>(pass.end));
  BindText(row, 12, why);
  Impl::DayDelta delta;
  delta.passes = 1;
  delta.passBeans = pass.beans;
  return impl_->WriteWithDay(row, day, delta);
}

bool RecordStores::RecordApplication(const ApplicationEntry& application) {
  std::lock_guard lock(impl_->mutex);
  const std::string day = DayOf(application.at);
  if (!impl_->db || day.empty()) return false;
  const std::string answer = Bounded(application.answer);
  sqlite3_stmt* row = impl_->addApplication;
  impl_->BindAccount(row);
  BindText(row, 2, day);
  BindText(row, 3, application.at);
  sqlite3_bind_int64(row, 4, application.trialId);
  sqlite3_bind_int(row, 5, application.accepted ? 1 : 0);
  BindText(row, 6, answer);
  Impl::DayDelta delta;
  delta.applications = 1;
  delta.accepted = application.accepted ? 1 : 0;
  return impl_->WriteWithDay(row, day, delta);
}

bool RecordStores::RecordBalance(std::int64_t balance, const std::string& at) {
  std::lock_guard lock(impl_->mutex);
  const std::string day = DayOf(at);
  if (!impl_->db || day.empty()) return false;
  sqlite3_stmt* row = impl_->addBalance;
  impl_->BindAccount(row);
  BindText(row, 2, day);
  BindText(row, 3, at);
  sqlite3_bind_int64(row, 4, balance);
  Impl::DayDelta delta;
  delta.balance = &balance;
  delta.balanceAt = &at;
  return impl_->WriteWithDay(row, day, delta);
}

RecordStores::DaysOutcome RecordStores::ReadDays(const std::string& fromDay, const std::string& toDay) const {
  std::lock_guard lock(impl_->mutex);
  DaysOutcome outcome;
  if (!impl_->db) return outcome;
  sqlite3_stmt* statement = impl_->readDays;
  impl_->BindAccount(statement);
  BindText(statement, 2, fromDay);
  BindText(statement, 3, toDay);
  const auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(statement, column);
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
    DayTotals day;
    day.day = text(0);
    std::int64_t* counts[] = {&day.gifts,      &day.coupons,  &day.giftListBeans, &day.probeBeans, &day.signInBeans,
                              &day.passes,     &day.passBeans, &day.applications, &day.accepted};
    for (int i = 0; i < 9; ++i) *counts[i] = sqlite3_column_int64(statement, 1 + i);
    day.hasBalance = sqlite3_column_type(statement, 10) != SQLITE_NULL;
    if (day.hasBalance) {
      day.balance = sqlite3_column_int64(statement, 10);
      day.balanceAt = text(11);
    }
    outcome.days.push_back(std::move(day));
  }
  outcome.status = code == SQLITE_DONE ? ReadStatus::Read : ReadStatus::Failed;
  if (outcome.status == ReadStatus::Failed) outcome.days.clear();
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return outcome;
}

RecordStores::OpenOutcome RecordStores::OpenToRead(const std::filesystem::path& file, const std::string& account) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {OpenStatus::Failed, {}, "不存在"};
  {
    std::lock_guard lock(impl_->mutex);
    Impl& impl = *impl_;
    impl.CloseLocked();
    // Without SQLITE_OPEN_CREATE: a file gone meanwhile is not made again.
    int code = sqlite3_open_v2(Utf8Path(file).c_str(), &impl.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    long long version = 0;
    if (code == SQLITE_OK) {
      sqlite3_extended_result_codes(impl.db, 1);
      sqlite3_busy_timeout(impl.db, kBusyTimeoutMs);
      code = impl.QueryInt("PRAGMA user_version", version);
    }
    if (code == SQLITE_OK && version == kSchemaVersion && impl.PrepareStatements(kStatementCount) == Trouble::None) {
      impl.account = account;
      return {OpenStatus::Opened, {}, {}};
    }
    impl.CloseLocked();
  }
  return Open(file, account);
}

bool RecordStores::RecordFollow(const FollowEntry& follow) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db || DayOf(follow.at).empty() || follow.shopId <= 0) return false;
  return impl_->StepFollow(follow);
}

RecordStores::FollowsOutcome RecordStores::FollowedShops() const {
  std::lock_guard lock(impl_->mutex);
  FollowsOutcome outcome;
  if (!impl_->db) return outcome;
  sqlite3_stmt* statement = impl_->followedShops;
  impl_->BindAccount(statement);
  int code;
  while ((code = sqlite3_step(statement)) == SQLITE_ROW) outcome.shopIds.push_back(sqlite3_column_int64(statement, 0));
  outcome.status = code == SQLITE_DONE ? ReadStatus::Read : ReadStatus::Failed;
  if (outcome.status == ReadStatus::Failed) outcome.shopIds.clear();
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return outcome;
}

bool RecordStores::ForgetFollows(const std::vector<std::int64_t>& shopIds) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  sqlite3_stmt* forget = impl_->forgetFollow;
  bool done = impl_->Write(impl_->begin);
  for (std::size_t i = 0; done && i < shopIds.size(); ++i) {
    impl_->BindAccount(forget);
    sqlite3_bind_int64(forget, 2, shopIds[i]);
    done = impl_->Write(forget);
  }
  if (done) done = impl_->Write(impl_->commit);
  if (!done) impl_->Abandon();
  return done;
}

bool RecordStores::RecordGifts(const std::vector<GiftEntry>& gifts) {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->db) return false;
  std::vector<std::string> days;
  days.reserve(gifts.size());
  for (const GiftEntry& gift : gifts)
    if (days.emplace_back(DayOf(gift.at)).empty()) return false;
  bool done = impl_->Write(impl_->begin);
  for (size_t i = 0; done && i < gifts.size(); ++i)
    done = impl_->StepGift(gifts[i], days[i]);
  if (done) done = impl_->Write(impl_->commit);
  if (!done) impl_->Abandon();
  return done;
}

bool RecordStores::AddShopWithGift(std::int64_t shopId, const std::string& collectedAt, const GiftEntry& gift) {
  std::lock_guard lock(impl_->mutex);
  const std::string day = DayOf(gift.at);
  if (!impl_->db || day.empty()) return false;
  sqlite3_stmt* shop = impl_->addShop;
  impl_->BindAccount(shop);
  sqlite3_bind_int64(shop, 2, shopId);
  BindText(shop, 3, collectedAt);
  bool done = impl_->Write(impl_->begin);
  if (done) done = impl_->Write(shop);
  if (done) done = impl_->StepGift(gift, day) && impl_->Write(impl_->commit);
  if (!done) {
    sqlite3_reset(shop);
    sqlite3_clear_bindings(shop);
    impl_->Abandon();
  }
  return done;
}

}  // namespace ravo
