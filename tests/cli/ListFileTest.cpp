// A shop-list file is read only when it is a regular file within the bound, and a stop ends the
// reading between two chunks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "cli/ListFile.h"
#include "support/TempDir.h"

namespace ravo {
namespace {

using Status = ListFileRead::Status;

TEST(ListFileTest, OnlyARegularFileWithinTheBoundIsRead) {
  test::TempDir dir;
  std::ofstream(dir / "list.txt", std::ios::binary) << std::string(100, 'x');
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(0, mkfifo((dir / "fifo").c_str(), 0600));
  struct Case {
    std::string path;
    std::size_t limit;
    Status status;
  };
  const Case cases[] = {
      {(dir / "list.txt").string(), 100, Status::Read},
      {(dir / "list.txt").string(), 99, Status::TooBig},
      {(dir / "missing.txt").string(), 100, Status::CannotOpen},
      {(dir / "folder").string(), 100, Status::Directory},
      // Neither waits for a writer nor reads without end.
      {(dir / "fifo").string(), 100, Status::NotRegular},
      {"/dev/zero", 100, Status::NotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ListFileRead read = ReadListFile(c.path, {}, c.limit, 7);
    EXPECT_EQ(c.status, read.status);
    EXPECT_EQ(c.status == Status::Read ? 100u : 0u, read.bytes.size());
  }
}

TEST(ListFileTest, AStopEndsTheReadingBetweenChunks) {
  test::TempDir dir;
  std::ofstream(dir / "list.txt", std::ios::binary) << std::string(1000, 'x');
  int asked = 0;
  const ListFileRead read = ReadListFile((dir / "list.txt").string(), [&asked] { return ++asked == 3; }, 1000, 100);
  EXPECT_EQ(Status::Stopped, read.status);
  EXPECT_EQ(3, asked) << "a chunk read after the stop, or the stop asked too seldom";
}

}  // namespace
}  // namespace ravo
