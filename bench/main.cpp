/*
 * Runs the registered benchmark figures chosen on the command line and gives them timing and
 * printing helpers. Registrar objects add name and function pairs to one shared list, which main
 * walks in registration order. A figure times its work on the steady clock through the median and
 * ratio helpers, then prints the result through Report.
 */
#include "Bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace ravo::bench {
namespace {
// The list is built at first use, so a Registrar constructed during static initialization finds it
// ready whatever order the source files initialize in.
std::vector<std::pair<const char*, Figure>>& Figures() {
  static std::vector<std::pair<const char*, Figure>> figures;
  return figures;
}

double TimeOnce(const std::function<void()>& fn) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

Registrar::Registrar(const char* name, Figure figure) { Figures().emplace_back(name, figure); }

// Needs at least one value. Sorts its own copy, so the caller's order stays; 4, 1, 3, 2 gives 2.5.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Report(const std::string& name, double value) {
  std::printf("%s: %.4g\n", name.c_str(), value);
  std::fflush(stdout);
}

double MedianSeconds(int rounds, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) times.push_back(TimeOnce(fn));
  return Median(times);
}

// Divides the two medians, not the rounds: a = 1, 2, 9 and b = 1, 4, 3 give 2/3, where
// RatiosOfPairs has a median of 1.
double MedianRatio(int rounds, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ta, tb;
  for (int i = 0; i < rounds; ++i) {
    ta.push_back(TimeOnce(a));
    tb.push_back(TimeOnce(b));
  }
  return Median(ta) / Median(tb);
}

PairRatios RatiosOfPairs(int rounds, const std::function<void()>& a, const std::function<void()>& b) {
  std::vector<double> ratios;
  for (int i = 0; i < rounds; ++i) {
    double ta = TimeOnce(a);
    ratios.push_back(ta / TimeOnce(b));
  }
  auto [least, greatest] = std::minmax_element(ratios.begin(), ratios.end());
  return {Median(ratios), *least, *greatest};
}

void ReportRatios(const std::string& name, const PairRatios& ratios) {
  Report(name, ratios.median);
  std::printf("%s_spread: %.3g..%.3g\n", name.c_str(), ratios.min, ratios.max);
  std::fflush(stdout);
}

PairRatios RatiosOf(const std::vector<double>& ratios) {
  if (ratios.empty()) return {};
  auto [least, greatest] = std::minmax_element(ratios.begin(), ratios.end());
  return {Median(ratios), *least, *greatest};
}

PairRatios RatiosOfInterleavedSteps(int rounds, int steps, const std::function<void()>& aStep,
                                    const std::function<void()>& bStep) {
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double a = 0, b = 0;
    for (int step = 0; step < steps; ++step) {
      // Swapping which side goes first keeps a steady advantage of running second from favouring
      // one side.
      if (step % 2 == 0) {
        a += TimeOnce(aStep);
        b += TimeOnce(bStep);
      } else {
        b += TimeOnce(bStep);
        a += TimeOnce(aStep);
      }
    }
    ratios.push_back(a / b);
  }
  return RatiosOf(ratios);
}

// Pins the calling thread to the processor it is on; the destructor puts the saved mask back.
OneProcessor::OneProcessor() {
  sched_getaffinity(0, sizeof(saved_), &saved_);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof(one), &one);
}

OneProcessor::~OneProcessor() { sched_setaffinity(0, sizeof(saved_), &saved_); }

// The empty asm makes the compiler assume the memory behind p is read, so the work that filled it
// is not dropped.
void Keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

}  // namespace ravo::bench

// With arguments, only the figures whose names contain one of them are measured; an argument
// "-NAME" leaves out those whose names contain NAME.
int main(int argc, char** argv) {
  bool anyWanted = false;
  for (int i = 1; i < argc; ++i) anyWanted = anyWanted || argv[i][0] != '-';
  for (auto& [name, figure] : ravo::bench::Figures()) {
    // With only "-NAME" arguments, everything not excluded runs.
    bool wanted = !anyWanted;
    bool unwanted = false;
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] == '-') unwanted = unwanted || std::strstr(name, argv[i] + 1) != nullptr;
      else wanted = wanted || std::strstr(name, argv[i]) != nullptr;
    }
    if (wanted && !unwanted) figure();
  }
  return 0;
}
