#include "cli/PictureViewer.h"

#include "cli/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>


namespace ravo {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

PictureViewer::PictureViewer(std::string program, std::string directory)
    : program_(std::move(program)), directory_(std::move(directory)) {}

PictureViewer::~PictureViewer() { Clear(); }

bool PictureViewer::Show(const std::string& png) {
  Reap();
  std::string path = directory_ + "/ravo-qr-XXXXXX.png";
  const int fd = mkostemps(path.data(), 4, O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, png);
  close(fd);
  const pid_t pid = written ? cli::StartChild({program_, path}) : 0;
  if (pid == 0) {
    unlink(path.c_str());
    return false;
  }
  files_.push_back(std::move(path));
  viewers_.push_back(pid);
  return true;
}

void PictureViewer::Clear() {
  for (const std::string& file : files_) unlink(file.c_str());
  files_.clear();
  Reap();
}

void PictureViewer::Reap() {
  viewers_.erase(std::remove_if(viewers_.begin(), viewers_.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  const pid_t got = waitpid(pid, &status, WNOHANG);
                                  return got == pid || (got < 0 && errno == ECHILD);
                                }),
                 viewers_.end());
}

}  // namespace ravo
