#include "data/Random.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdint>
#include <exception>
#include <random>
#include <utility>

namespace ravo {

namespace {

std::mt19937_64& RandomEngine() {
  thread_local std::mt19937_64 engine = [] {
    std::array<std::uint32_t, 8> seed{};
    try {
      std::random_device device;
      for (auto& word : seed) word = device();
    } catch (const std::exception&) {
      // No entropy source: the clock and the thread still make each engine differ.
      const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
      seed[0] = static_cast<std::uint32_t>(now);
      seed[1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(now) >> 32);
      seed[2] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&seed));
    }
    std::seed_seq sequence(seed.begin(), seed.end());
    return std::mt19937_64(sequence);
  }();
  return engine;
}

}  // namespace

int RandomInRange(int low, int high) {
  if (high == 0) high = INT_MAX;
  if (high < low) std::swap(low, high);
  return std::uniform_int_distribution<int>(low, high)(RandomEngine());
}

std::string RandomNumberText(int low, int high, int parity) {
  const int upper = std::max(low, high == 0 ? INT_MAX : high);
  std::int64_t n = RandomInRange(low, high);
  const bool odd = n % 2 != 0;
  if ((parity == 1 && !odd) || (parity == 2 && odd)) n = n == upper ? n - 1 : n + 1;
  return std::to_string(n);
}

std::string RandomDigits(int count, int kind) {
  std::string digits;
  if (count <= 0) return digits;
  digits.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (kind == 0) digits += static_cast<char>('0' + RandomInRange(0, 9));
    else digits += (kind == 1 ? "13579" : "02468")[RandomInRange(1, 5) - 1];
  }
  return digits;
}

}  // namespace ravo
