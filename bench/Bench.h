#pragma once
// A small harness: every figure is printed as one "name: value" line, and ratios are always taken
// between two timings made side by side in the same run.
#include <functional>
#include <string>

namespace ravo::bench {

using Figure = void (*)();

struct Registrar {
  Registrar(const char* name, Figure figure);
};

// Prints "name: value".
void Report(const std::string& name, double value);

// Runs fn `rounds` times and returns the median wall time of one run, in seconds.
double MedianSeconds(int rounds, const std::function<void()>& fn);

// Times a and b alternately, `rounds` times each, and returns median(a) / median(b), so that both
// sides see the same machine load.
double MedianRatio(int rounds, const std::function<void()>& a, const std::function<void()>& b);

// The ratio a / b of each of `rounds` side-by-side pairs: their median, and the least and the
// greatest of them.
struct PairRatios {
  double median = 0;
  double min = 0;
  double max = 0;
};
PairRatios RatiosOfPairs(int rounds, const std::function<void()>& a, const std::function<void()>& b);

// Prints "name: median" and "name_spread: min..max".
void ReportRatios(const std::string& name, const PairRatios& ratios);

// Keeps the optimiser from dropping a computed value.
void Keep(const void* p);

}  // namespace ravo::bench

#define RAVO_BENCH_CONCAT2(a, b) a##b
#define RAVO_BENCH_CONCAT(a, b) RAVO_BENCH_CONCAT2(a, b)
#define RAVO_BENCH(name)                                                                         \
  static void RAVO_BENCH_CONCAT(bench_, name)();                                                 \
  static ::ravo::bench::Registrar RAVO_BENCH_CONCAT(registrar_, name)(#name,                     \
                                                                      &RAVO_BENCH_CONCAT(bench_, name)); \
  static void RAVO_BENCH_CONCAT(bench_, name)()
