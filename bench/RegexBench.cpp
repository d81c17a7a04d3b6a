// What the pass's regular expressions lose where the system refuses writable executable memory
// (the daily service's MemoryDenyWriteExecute=yes) and PCRE2 runs its interpreter instead of
// machine code: the same worker program twice, one copy under that rule, asked in turns.
#include "Bench.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/WritableCodeRefusal.h"

namespace {

constexpr int kRounds = 15;

class Worker {
 public:
  Worker(const char* program, bool refuseWritableCode) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
      if (refuseWritableCode &&
          ravo::test::RefuseWritableCode(ravo::test::WxRule::SeccompFilter) != ravo::test::WxRefusal::Refused)
        _exit(1);
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = fdopen(toChild[1], "w");
    out_ = fdopen(fromChild[0], "r");
  }
  ~Worker() {
    if (in_ != nullptr) std::fclose(in_);  // the worker ends at the end of its input
    if (out_ != nullptr) std::fclose(out_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // The seconds the task took in the worker, or a negative number when it failed.
  double Run(const char* task) {
    if (in_ == nullptr || out_ == nullptr) return -1;
    std::fprintf(in_, "%s\n", task);
    std::fflush(in_);
    char line[64];
    if (std::fgets(line, sizeof line, out_) == nullptr) return -1;
    char* end = nullptr;
    const double seconds = std::strtod(line, &end);
    return end == line ? -1 : seconds;
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

}  // namespace

// For each task: the median time with machine code and with the interpreter, and the interpreter's
// time over the machine code's, from pairs taken in turns.
RAVO_BENCH(regex_interpreter) {
  const char* program = std::getenv("RAVO_REGEX_WORKER_PROGRAM");
  if (program == nullptr) {
    std::fprintf(stderr, "regex_interpreter: needs RAVO_REGEX_WORKER_PROGRAM\n");
    return;
  }
  const ravo::bench::OneProcessor oneProcessor;
  Worker jit(program, false);
  Worker interpreter(program, true);
  struct Task {
    const char* name;
    const char* figure;
    double scale;  // seconds to the figure's unit
    const char* unit;
  };
  for (const Task& task : {Task{"list", "regex_shop_list_10k", 1e3, "ms"}, Task{"signin", "regex_signin_page", 1e6 / 200, "us"}}) {
    // Once each first: pages faulted in, JIT stacks made.
    if (jit.Run(task.name) < 0 || interpreter.Run(task.name) < 0) {
      std::fprintf(stderr, "regex_interpreter: the %s task failed in a worker\n", task.name);
      return;
    }
    std::vector<double> jitSeconds, interpreterSeconds, ratios;
    for (int round = 0; round < kRounds; ++round) {
      double j = 0, i = 0;
      if (round % 2 == 0) {
        j = jit.Run(task.name);
        i = interpreter.Run(task.name);
      } else {
        i = interpreter.Run(task.name);
        j = jit.Run(task.name);
      }
      if (j <= 0 || i <= 0) {
        std::fprintf(stderr, "regex_interpreter: the %s task failed in a worker\n", task.name);
        return;
      }
      jitSeconds.push_back(j);
      interpreterSeconds.push_back(i);
      ratios.push_back(i / j);
    }
    ravo::bench::Report(std::string(task.figure) + "_" + task.unit + "_jit", ravo::bench::Median(jitSeconds) * task.scale);
    ravo::bench::Report(std::string(task.figure) + "_" + task.unit + "_interpreter",
                        ravo::bench::Median(interpreterSeconds) * task.scale);
    ravo::bench::ReportRatios(std::string(task.figure) + "_interpreter_vs_jit", ravo::bench::RatiosOf(ratios));
  }
}
