/* Preloaded into a program, this says on stderr, as the program ends, whether the kernel would
 * write a core file of it then: "dumpable=N", the flag as the program's main left it. An abort
 * counts as an end too, so that a program that cannot get far without a display still answers. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

static void Report(void) {
  char line[] = "dumpable=?\n";
  const int flag = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  if (flag >= 0 && flag <= 9) line[9] = (char)('0' + flag);
  (void)!write(STDERR_FILENO, line, sizeof line - 1);
}

static void OnAbort(int signal_number) {
  Report();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

__attribute__((constructor)) static void Start(void) {
  atexit(Report);
  signal(SIGABRT, OnAbort);
}
