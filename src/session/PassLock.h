#pragma once
// One pass at a time per account, across processes: the window, a terminal command and the daily
// timer may each start a pass for the same account, and two passes over one shop list would draw
// every package twice. A pass holds an advisory lock on a small file beside the settings file for as
// long as it runs; the kernel lets go of it when the process ends, however it ends, so a crashed
// pass never blocks the next one.
//
// The file is named by a digest of the account, never by the account's own text: that text comes
// from the store, and it must not choose where a file goes.
//
// Thread contract: Take may be called from any thread (it opens a file, so not from the window
// thread) and never waits for another holder. A PassLock is used by one thread at a time; it may be
// handed to another thread and released there.
#include <filesystem>
#include <string>
#include <string_view>

namespace ravo {

class PassLock {
 public:
  enum class Status {
    // This pass holds the account's lock until the PassLock is destroyed or Release is called.
    Held,
    // Another pass of the account holds it (in this process or in another).
    Busy,
    // No lock could be made (no directory, or the file could not be opened or locked): nothing is
    // held, and nothing shows whether another pass runs.
    Unavailable,
  };

  PassLock() = default;
  ~PassLock();
  PassLock(PassLock&& other) noexcept;
  PassLock& operator=(PassLock&& other) noexcept;
  PassLock(const PassLock&) = delete;
  PassLock& operator=(const PassLock&) = delete;

  // Tries once to take the lock of `account` in `directory` (made when missing). An empty
  // directory gives Unavailable.
  static PassLock Take(const std::filesystem::path& directory, std::string_view account);

  Status status() const { return status_; }
  bool Held() const { return status_ == Status::Held; }
  // Lets go of a held lock at once; afterwards status() is Unavailable.
  void Release();

 private:
  int fd_ = -1;
  Status status_ = Status::Unavailable;
};

// The lock file's name for an account: "pass-" and the SHA-256 of its UTF-8 text in lower-case
// hexadecimal, then ".lock".
std::string PassLockFileName(std::string_view account);

}  // namespace ravo
