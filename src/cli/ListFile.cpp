#include "cli/ListFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravo {
namespace {

ListFileRead Outcome(ListFileRead::Status status, int error = 0) {
  ListFileRead read;
  read.status = status;
  read.error = error;
  return read;
}

ListFileRead::Status KindOf(const struct stat& info, std::size_t limit) {
  if (S_ISDIR(info.st_mode)) return ListFileRead::Status::Directory;
  if (!S_ISREG(info.st_mode)) return ListFileRead::Status::NotRegular;
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) return ListFileRead::Status::TooBig;
  return ListFileRead::Status::Read;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

ListFileRead ReadListFile(const std::string& path, const std::function<bool()>& stopped, std::size_t limit,
                          std::size_t chunk) {
  using Status = ListFileRead::Status;
  struct stat info {};
  // Looked at before it is opened: opening a FIFO waits for a writer, opening a device may act.
  if (stat(path.c_str(), &info) != 0) return Outcome(Status::CannotOpen, errno);
  if (const Status kind = KindOf(info, limit); kind != Status::Read) return Outcome(kind);
  // Non-blocking, in case the name was swapped for a FIFO meanwhile; what was opened is looked at again.
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return Outcome(Status::CannotOpen, errno);
  if (fstat(file.get(), &info) != 0) return Outcome(Status::CannotOpen, errno);
  if (const Status kind = KindOf(info, limit); kind != Status::Read) return Outcome(kind);

  ListFileRead read;
  read.bytes.reserve(static_cast<std::size_t>(info.st_size));
  chunk = std::max<std::size_t>(chunk, 1);
  for (;;) {
    if (stopped && stopped()) return Outcome(Status::Stopped);
    const std::size_t at = read.bytes.size();
    // One byte past the limit tells a file that grew beyond it.
    const std::size_t want = std::min(chunk, limit + 1 - at);
    read.bytes.resize(at + want);
    const ssize_t got = ::read(file.get(), read.bytes.data() + at, want);
    if (got < 0 && errno == EINTR) {
      read.bytes.resize(at);
      continue;
    }
    if (got < 0) return Outcome(Status::CannotOpen, errno);
    read.bytes.resize(at + static_cast<std::size_t>(got));
    if (read.bytes.size() > limit) return Outcome(Status::TooBig);
    if (got == 0) return read;
  }
}

}  // namespace ravo
