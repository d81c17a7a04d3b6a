/*
 * Checks the random helpers by drawing many times and testing what must hold for every draw:
 * bounds, parity, permitted digits. Where the set of possible values is small, the draws are also
 * collected in a set, which must end up holding each value. Fixed results are expected only where
 * the arguments leave a single answer.
 */
#include "data/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <thread>

namespace ravo {
namespace {

TEST(RandomTest, RandomInRangeCoversTheWholeRange) {
  struct Case {
    int low, high, min, max;
  };
  const Case cases[] = {
      {0, 9, 0, 9},
      {5, 5, 5, 5},
      {1000000, 9999999, 1000000, 9999999},
      {7, 0, 7, INT_MAX},  // 0 stands for the largest int
      {10, 1, 1, 10},      // swapped bounds
      {INT_MIN, INT_MAX, INT_MIN, INT_MAX},
  };
  for (const Case& c : cases) {
    std::set<int> seen;
    for (int i = 0; i < 3000; ++i) {
      const int n = RandomInRange(c.low, c.high);
      ASSERT_GE(n, c.min) << c.low << ".." << c.high;
      ASSERT_LE(n, c.max) << c.low << ".." << c.high;
      seen.insert(n);
    }
    // Widened before subtracting, since INT_MAX - INT_MIN overflows an int. Below 20 the 3000
    // draws must hit every value: 0..9 has width 9, so 10 distinct numbers.
    const long long width = static_cast<long long>(c.max) - c.min;
    if (width < 20) {
      EXPECT_EQ(static_cast<long long>(seen.size()), width + 1) << c.low << ".." << c.high;
    } else {
      // A 15-bit draw would never leave the first 32768 values above low.
      EXPECT_GT(static_cast<long long>(*seen.rbegin()) - c.min, width / 2) << c.low << ".." << c.high;
      EXPECT_LT(static_cast<long long>(*seen.begin()) - c.min, width / 2) << c.low << ".." << c.high;
    }
  }
}

TEST(RandomTest, RandomNumberTextKeepsParity) {
  for (int i = 0; i < 500; ++i) {
    const int odd = std::stoi(RandomNumberText(1, 10, 1));
    EXPECT_TRUE(odd % 2 == 1 && odd >= 1 && odd <= 9) << odd;
    const int even = std::stoi(RandomNumberText(1, 10, 2));
    EXPECT_TRUE(even % 2 == 0 && even >= 2 && even <= 10) << even;
    const long long wide = std::stoll(RandomNumberText(0, 0, 1));
    // A negative odd number fails too, because its remainder in C++ is -1.
    EXPECT_TRUE(wide % 2 == 1 && wide <= INT_MAX) << wide;
  }
  // The result may fall below the low bound: no odd number lies in 4..4, so 3 comes back.
  EXPECT_EQ(RandomNumberText(4, 4, 1), "3");  // the upper bound steps down
  EXPECT_EQ(RandomNumberText(4, 4, 2), "4");
  EXPECT_EQ(RandomNumberText(5, 5, 3), "5");
  EXPECT_EQ(RandomNumberText(-5, -5), "-5");
}

TEST(RandomTest, RandomDigitsOfEachKind) {
  struct Case {
    int kind;
    const char* allowed;
  };
  // Kind 7 is expected to give even digits, just as 2 does.
  const Case cases[] = {{0, "0123456789"}, {1, "13579"}, {2, "02468"}, {7, "02468"}};
  for (const Case& c : cases) {
    std::set<char> seen;
    bool leadingZero = false;
    for (int i = 0; i < 300; ++i) {
      const std::string digits = RandomDigits(16, c.kind);
      ASSERT_EQ(digits.size(), 16u);
      ASSERT_EQ(digits.find_first_not_of(c.allowed), std::string::npos) << digits;
      seen.insert(digits.begin(), digits.end());
      leadingZero = leadingZero || digits[0] == '0';
    }
    EXPECT_EQ(seen.size(), std::string(c.allowed).size()) << "kind " << c.kind;
    // Kind 1 has no zero to lead with. For the others a zero must survive in front, so the text
    // cannot come from a printed number.
    if (c.kind != 1) {
      EXPECT_TRUE(leadingZero) << "kind " << c.kind;
    }
  }
  EXPECT_EQ(RandomDigits(0), "");
  EXPECT_EQ(RandomDigits(-3), "");
}

// Two threads starting from the same seed would give equal texts; by chance, 40 digits practically
// never match.
TEST(RandomTest, EachThreadDrawsItsOwnSequence) {
  std::string first, second;
  std::thread a([&] { first = RandomDigits(40); });
  std::thread b([&] { second = RandomDigits(40); });
  a.join();
  b.join();
  EXPECT_EQ(first.size(), 40u);
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace ravo
