// The program as the user starts it: hands over at once to the window or, for a terminal command,
// to the command program, so that neither pays for loading the other's libraries. It links nothing
// but the C library.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/CommandNames.h"

namespace {

// The directory of this program.
std::string OwnDirectory() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = '\0';
  std::string dir(path);
  return dir.substr(0, dir.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  const bool command = argc > 1 && ravo::NamesTerminalCommand(argv[1]);
  const char* name = command ? "ravo-cli" : "ravo-window";
  const std::string dir = OwnDirectory();
  // Beside this program in a build tree; in the private directory of an installed one.
  for (const std::string& candidate : {dir + "/" + name, dir + "/../libexec/qinghefang-ravo/" + name}) {
    if (access(candidate.c_str(), X_OK) != 0) continue;
    execv(candidate.c_str(), argv);
    std::fprintf(stderr, "ravo: %s: %s\n", candidate.c_str(), std::strerror(errno));
    return 1;
  }
  std::fprintf(stderr, "ravo: %s not found beside %s\n", name, dir.c_str());
  return 1;
}
