#include "session/PassLock.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ravo {

std::string PassLockFileName(std::string_view account) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(account.data(), account.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "pass-";
  for (unsigned int i = 0; i < length; ++i) {
    name.push_back(kHex[digest[i] >> 4]);
    name.push_back(kHex[digest[i] & 15]);
  }
  return name + ".lock";
}

PassLock PassLock::Take(const std::filesystem::path& directory, std::string_view account) {
  PassLock lock;
  if (directory.empty()) return lock;
  std::error_code ignored;
  std::filesystem::create_directories(directory, ignored);
  const std::filesystem::path file = directory / PassLockFileName(account);
  // Not inherited by a program the pass starts (which would hold the lock past the pass), and never
  // through a link someone left in its place.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lock;
  // flock belongs to the open file description: a second open of the same file, in this process
  // or another, is refused while the first holds it, and the kernel releases it with the last
  // descriptor, also when the process is killed.
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    if (busy) lock.status_ = Status::Busy;
    return lock;
  }
  lock.fd_ = fd;
  lock.status_ = Status::Held;
  return lock;
}

PassLock::~PassLock() { Release(); }

PassLock::PassLock(PassLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), status_(std::exchange(other.status_, Status::Unavailable)) {}

PassLock& PassLock::operator=(PassLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
    status_ = std::exchange(other.status_, Status::Unavailable);
  }
  return *this;
}

void PassLock::Release() {
  // Closing the only descriptor of the description releases the lock.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  status_ = Status::Unavailable;
}

}  // namespace ravo
