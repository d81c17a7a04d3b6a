// The image viewer of a login's QR code, played by a script on PATH that records what it was given:
// it is started without being waited for, sees no descriptor but the standard three, is reaped once
// it has ended, and its picture goes when the viewer object is cleared.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "cli/PictureViewer.h"
#include "support/TempDir.h"

namespace ravo {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Polls for up to two seconds.
template <class Done>
bool Within2s(Done done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class PictureViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    setenv("PATH", (bin.path().string() + ":" + oldPath_).c_str(), 1);
    ASSERT_EQ(0, mkfifo((dir / "go").c_str(), 0600));
    // Records its argument, a copy of the picture and the targets of its descriptors, then waits for
    // the test to let it end.
    std::ofstream(bin / "ravo-test-viewer") << "#!/bin/sh\n"
                                            << "d='" << dir.path().string() << "'\n"
                                            << "cp \"$1\" \"$d/copy.png\"\n"
                                            << "for f in /proc/$$/fd/*; do readlink \"$f\"; done > \"$d/fds\"\n"
                                            << "echo \"$$\" > \"$d/pid.tmp\" && mv \"$d/pid.tmp\" \"$d/pid\"\n"
                                            << "read line < \"$d/go\"\n";
    fs::permissions(bin / "ravo-test-viewer", fs::perms::owner_all);
  }
  void TearDown() override { setenv("PATH", oldPath_.c_str(), 1); }

  test::TempDir bin, dir, pictures;

 private:
  std::string oldPath_;
};

TEST_F(PictureViewerTest, TheViewerRunsOnItsOwnWithTheStandardDescriptorsAlone) {
  // What a library may leave open without O_CLOEXEC: a connection and a file.
  int sockets[2];
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, sockets));
  const int marker = open((dir / "go").c_str(), O_RDWR);  // a FIFO opened both ways does not block
  ASSERT_GE(marker, 0);

  PictureViewer viewer("ravo-test-viewer", pictures.path().string());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(viewer.Show("PNG-BYTES"));
  ASSERT_TRUE(Within2s([&] { return fs::exists(dir / "pid"); })) << "the viewer never ran";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  const pid_t pid = std::stoi(ReadAll(dir / "pid"));
  EXPECT_EQ("PNG-BYTES", ReadAll(dir / "copy.png"));
  const std::string fds = ReadAll(dir / "fds");
  EXPECT_EQ(std::string::npos, fds.find("socket:")) << fds;
  EXPECT_EQ(std::string::npos, fds.find((dir / "go").string())) << fds;
  // The viewer is still open, waiting: the picture stays for it.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(pictures.path()), fs::directory_iterator()));

  // The viewer ends; clearing reaps it and deletes the picture.
  ASSERT_EQ(2, write(marker, "x\n", 2));
  const fs::path stat = "/proc/" + std::to_string(pid) + "/stat";
  ASSERT_TRUE(Within2s([&] {
    const std::string line = ReadAll(stat);
    const size_t close = line.rfind(')');
    return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
  })) << "the viewer did not end";
  viewer.Clear();
  EXPECT_FALSE(fs::exists(stat)) << "a zombie is left";
  EXPECT_TRUE(fs::is_empty(pictures.path()));
  close(marker);
  close(sockets[0]);
  close(sockets[1]);
}

TEST_F(PictureViewerTest, AViewerThatCannotStartIsReportedAndLeavesNoPicture) {
  PictureViewer viewer("ravo-no-such-viewer", pictures.path().string());
  EXPECT_FALSE(viewer.Show("PNG-BYTES"));
  EXPECT_TRUE(fs::is_empty(pictures.path()));
  PictureViewer nowhere("ravo-test-viewer", (pictures / "missing").string());
  EXPECT_FALSE(nowhere.Show("PNG-BYTES"));
}

}  // namespace
}  // namespace ravo
