#pragma once
// The machine's time zone set for a test's lifetime, and the one before it put back afterwards.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace ravo::test {

class ScopedTimeZone {
 public:
  // A POSIX TZ value: "CST-8" is UTC+8.
  explicit ScopedTimeZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace ravo::test
