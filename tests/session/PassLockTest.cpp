// The per-account pass lock: a second holder is refused while the first holds it, whether it is in
// this process or another; a process that dies holding it, and a program a holder started, leave
// it free; and the account's text never picks the file.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/PassLock.h"
#include "support/TempDir.h"

extern char** environ;

namespace ravo {
namespace {

using Status = PassLock::Status;

// A child process, ended by its PID and waited for when the test leaves.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  ~Child() { End(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // SIGKILL: the process gets no chance to release anything itself.
  void End() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

TEST(PassLock, OneHolderPerAccountAtATimeOthersAccountsAreFree) {
  test::TempDir dir;
  PassLock first = PassLock::Take(dir.path(), "jd_nick");
  ASSERT_EQ(Status::Held, first.status());

  // A second open of the same file, as another pass of this process would make it.
  EXPECT_EQ(Status::Busy, PassLock::Take(dir.path(), "jd_nick").status());
  PassLock other = PassLock::Take(dir.path(), "jd_other");
  EXPECT_EQ(Status::Held, other.status()) << "another account's pass is not held up";

  // Moving the lock keeps it held; releasing it frees it for the next pass.
  PassLock moved = std::move(first);
  EXPECT_EQ(Status::Busy, PassLock::Take(dir.path(), "jd_nick").status());
  moved.Release();
  EXPECT_FALSE(moved.Held());
  PassLock next = PassLock::Take(dir.path(), "jd_nick");
  EXPECT_EQ(Status::Held, next.status());
}

TEST(PassLock, AHolderThatDiesLeavesTheLockFree) {
  test::TempDir dir;
  int ready[2];
  ASSERT_EQ(0, ::pipe(ready));
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(ready[0]);
    PassLock lock = PassLock::Take(dir.path(), "jd_nick");
    const char held = lock.Held() ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  Child child(pid);
  ::close(ready[1]);
  pollfd waitFor{ready[0], POLLIN, 0};
  char held = 0;
  ASSERT_EQ(1, ::poll(&waitFor, 1, 5000)) << "the child never reported";
  ASSERT_EQ(1, ::read(ready[0], &held, 1));
  ::close(ready[0]);
  ASSERT_EQ('y', held);

  EXPECT_EQ(Status::Busy, PassLock::Take(dir.path(), "jd_nick").status()) << "held by the other process";
  child.End();
  EXPECT_EQ(Status::Held, PassLock::Take(dir.path(), "jd_nick").status());
}

TEST(PassLock, AProgramStartedDuringAPassDoesNotKeepItsLock) {
  test::TempDir dir;
  PassLock lock = PassLock::Take(dir.path(), "jd_nick");
  ASSERT_TRUE(lock.Held());
  char program[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {program, seconds, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(0, ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ));
  Child child(pid);
  lock.Release();
  EXPECT_EQ(Status::Held, PassLock::Take(dir.path(), "jd_nick").status()) << "the started program inherited it";
}

TEST(PassLock, TheFileIsNamedByTheAccountsDigestInsideTheDirectory) {
  test::TempDir dir;
  const std::vector<std::string> accounts = {"jd_nick", "../../escape", "a/b", "青禾\n\x1b[2J", ""};
  for (const std::string& account : accounts) {
    SCOPED_TRACE(account);
    const std::string name = PassLockFileName(account);
    ASSERT_EQ(5u + 64u + 5u, name.size());
    EXPECT_EQ("pass-", name.substr(0, 5));
    EXPECT_EQ(".lock", name.substr(69));
    EXPECT_EQ(std::string::npos, name.substr(5, 64).find_first_not_of("0123456789abcdef"));
    PassLock lock = PassLock::Take(dir.path(), account);
    ASSERT_TRUE(lock.Held());
    struct stat info {};
    ASSERT_EQ(0, ::stat((dir / name).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);
  }
  // The digest is fixed: the window and a terminal command find the same file.
  EXPECT_EQ("pass-549764718aa3817265a132adad99ea0d59b4f2708e0cb4df3274a1dc5fa0c20d.lock", PassLockFileName("jd_nick"));
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  EXPECT_EQ(accounts.size(), files);
}

TEST(PassLock, WithoutAUsableDirectoryNoLockIsMade) {
  test::TempDir dir;
  std::ofstream(dir / "config.ini") << "";
  EXPECT_EQ(Status::Unavailable, PassLock::Take({}, "jd_nick").status());
  EXPECT_EQ(Status::Unavailable, PassLock::Take(dir / "config.ini", "jd_nick").status()) << "a file, not a directory";
  // A missing directory is made.
  EXPECT_EQ(Status::Held, PassLock::Take(dir / "new" / "dir", "jd_nick").status());
}

}  // namespace
}  // namespace ravo
