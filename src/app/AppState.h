#pragma once
#include <atomic>

namespace ravo {

// 1 once the QR login has completed, 0 otherwise.
extern std::atomic<int> LoggedIn;
// The 1-based row of the gift list at which the next list-mode gift run starts.
extern std::atomic<int> GiftResumeRow;

}  // namespace ravo
