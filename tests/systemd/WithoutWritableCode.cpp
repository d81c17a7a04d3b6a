// Runs a program the way the daily service runs the passes with MemoryDenyWriteExecute=yes: no
// memory of it may be both writable and executable, from its first instruction on.
//
//   without-writable-code seccomp|kernel PROGRAM [ARGUMENT...]
//
// Exits 77 when the kernel lacks the rule asked for (the kernel flag came with Linux 6.3).
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "support/WritableCodeRefusal.h"

int main(int argc, char** argv) {
  using ravo::test::WxRefusal;
  using ravo::test::WxRule;
  if (argc < 3 || (std::strcmp(argv[1], "seccomp") != 0 && std::strcmp(argv[1], "kernel") != 0)) {
    std::fprintf(stderr, "usage: without-writable-code seccomp|kernel PROGRAM [ARGUMENT...]\n");
    return 64;
  }
  const WxRule rule = std::strcmp(argv[1], "seccomp") == 0 ? WxRule::SeccompFilter : WxRule::KernelFlag;
  switch (ravo::test::RefuseWritableCode(rule)) {
    case WxRefusal::Refused:
      break;
    case WxRefusal::NotAvailable:
      std::fprintf(stderr, "without-writable-code: this kernel has no such rule\n");
      return 77;
    case WxRefusal::Failed:
      std::fprintf(stderr, "without-writable-code: writable executable memory is still granted\n");
      return 1;
  }
  execv(argv[2], argv + 2);
  std::perror(argv[2]);
  return 127;
}
