// The program as the user starts it: hands over at once to the window or, for a terminal command,
// to the command program, so that neither pays for loading the other's libraries. It uses nothing
// but the C library and loads nothing else, so that the hand-over costs one exec and the C
// library's loading.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "app/WindowOptions.h"
#include "cli/CommandNames.h"

namespace {

constexpr size_t kPathMax = 4096;

// The directory of this program, or "" when it cannot be known.
void OwnDirectory(char (&dir)[kPathMax]) {
  const ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
  dir[n > 0 ? n : 0] = '\0';
  if (char* slash = std::strrchr(dir, '/')) *slash = '\0';
}

}  // namespace

int main(int argc, char** argv) {
  const bool command = !ravo::OpensWindow(argc) && !(argc == 2 && std::strcmp(argv[1], ravo::kScanOption) == 0);
  const char* name = command ? "ravo-cli" : "ravo-window";
  char dir[kPathMax];
  OwnDirectory(dir);
  // Beside this program in a build tree; in the private directory of an installed one.
  for (const char* place : {"/", "/../libexec/qinghefang-ravo/"}) {
    char candidate[kPathMax];
    const int length = std::snprintf(candidate, sizeof candidate, "%s%s%s", dir, place, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof candidate) continue;
    if (access(candidate, X_OK) != 0) continue;
    execv(candidate, argv);
    std::fprintf(stderr, "ravo: %s: %s\n", candidate, std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "ravo: %s not found beside %s\n", name, dir);
  return 1;
}
