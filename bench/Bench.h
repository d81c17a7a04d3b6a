#pragma once
// A small harness: every figure is printed as one "name: value" line, and ratios are always taken
// between two timings made side by side in the same run.
#include <sched.h>

#include <functional>
#include <string>
#include <vector>

namespace ravo::bench {

using Figure = void (*)();

struct Registrar {
  Registrar(const char* name, Figure figure);
};

// Prints "name: value".
void Report(const std::string& name, double value);

// The median of the values (the mean of the middle two for an even count).
double Median(std::vector<double> values);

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

// The median, least and greatest of ratios measured elsewhere, one per side-by-side pair.
PairRatios RatiosOf(const std::vector<double>& ratios);

// For work made of many small steps: each of `rounds` pairs takes `steps` turns of one step of a and
// one of b (which goes first alternates), and its ratio is a's summed time over b's. Load that comes
// and goes then falls on both sides alike, even within a pair.
PairRatios RatiosOfInterleavedSteps(int rounds, int steps, const std::function<void()>& aStep,
                                    const std::function<void()>& bStep);

// While it lives, keeps the calling thread, and every thread started meanwhile (by the figure, its
// servers, the window's runs), on the one processor the calling thread is on now. A request and its
// answer then pass between client and server on one processor, the same way on both sides of a
// ratio, instead of waiting for whichever processor the scheduler picks, which another program may
// be keeping busy: the figure is steadier and counts all the work either side makes.
class OneProcessor {
 public:
  OneProcessor();
  ~OneProcessor();
  OneProcessor(const OneProcessor&) = delete;
  OneProcessor& operator=(const OneProcessor&) = delete;

 private:
  cpu_set_t saved_;
};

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
