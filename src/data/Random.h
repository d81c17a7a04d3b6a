#pragma once
// Random numbers and digit texts for request parameters and pauses. Each thread draws from an
// engine of its own, seeded from the system's entropy, so every routine is safe on any thread.
#include <string>

namespace ravo {

// A number drawn uniformly from low..high, both included. A high of 0 stands for 2147483647;
// when high is below low the two bounds swap places.
int RandomInRange(int low, int high);

// RandomInRange(low, high) as decimal text; parity 1 makes it odd and 2 even by stepping one
// up, or one down when the draw was the upper bound.
std::string RandomNumberText(int low, int high, int parity = 0);

// `count` random decimal digits: any digit (kind 0), odd digits (kind 1) or even digits (others).
std::string RandomDigits(int count, int kind = 0);

}  // namespace ravo
