#pragma once
// A shop-list file as the terminal program reads it: a regular file only, of a bounded size, read in
// chunks with a stop check between them, so that neither a huge file nor a device (`/dev/zero`, a
// FIFO that never ends) can fill the memory or keep Ctrl+C waiting.
//
// Thread contract: a plain function; `stopped` is called on the calling thread.
#include <cstddef>
#include <functional>
#include <string>

namespace ravo {

// Some hundred thousand shop addresses, far beyond any list a person keeps.
inline constexpr std::size_t kMaxListFileBytes = std::size_t{64} << 20;

struct ListFileRead {
  enum class Status { Read, CannotOpen, Directory, NotRegular, TooBig, Stopped };
  Status status = Status::Read;
  int error = 0;      // the errno of CannotOpen
  std::string bytes;  // the whole file when Read
};

// Reads the file whole, when it is a regular file of at most `limit` bytes (also when it grows while
// it is read). A directory, a FIFO or a device is not opened at all. `stopped` is asked before each
// chunk; once it says so the reading ends with Stopped.
ListFileRead ReadListFile(const std::string& path, const std::function<bool()>& stopped,
                          std::size_t limit = kMaxListFileBytes, std::size_t chunk = std::size_t{1} << 20);

}  // namespace ravo
