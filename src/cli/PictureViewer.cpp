#include "cli/PictureViewer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// Starts the viewer with the standard descriptors alone; 0 when it could not be started.
pid_t Spawn(const std::string& program, const std::string& path) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Also what was opened without O_CLOEXEC, by us or by a library.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
  const char* args[] = {program.c_str(), path.c_str(), nullptr};
  pid_t pid = 0;
  // The C library reports a program that could not be executed as the spawn's own failure.
  const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : 0;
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
  const pid_t pid = written ? Spawn(program_, path) : 0;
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
