#pragma once
// Time stamps and date-time texts for request parameters and list columns.
// Every routine is stateless and safe on any thread.
#include <optional>
#include <string>

namespace ravo {

// A local calendar date and time in whole seconds; no time zone travels with it.
struct Moment {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  int hour = 0;   // 0..23
  int minute = 0;
  int second = 0;

  friend bool operator==(const Moment&, const Moment&) = default;
};

// The current local date and time.
Moment CurrentMoment();

// The Unix time in milliseconds (13 digits), or in seconds (10 digits) with `secondsOnly`.
// It is the same in every time zone.
std::string TimestampText(bool secondsOnly = false);

// A stamp received from a server as a date-time text:
// - exactly 10 characters: seconds (leading digits, 32-bit) after 1970-01-01 08:00:00 as a wall
//   time, whatever the machine's zone, as "yyyy-MM-dd HH:mm:ss" (hh on a 12-hour locale);
// - anything else: milliseconds since the epoch read as an ECMAScript number, shown in the
//   machine's zone as "Y-M-D HH:MM:SS" without leading zeros on month and day;
// - "" when that number is no valid time (not a number, infinite, beyond ±8.64e15).
std::string TimestampToDateText(const std::string& stamp);

// Whether the user's LC_TIME locale writes times on the 24-hour clock (a C or POSIX locale does).
bool LocaleUses24Hour();

// The moment written with a date picture followed by a time picture. Date letters: d dd ddd dddd,
// M MM MMM MMMM, y yy yyyy (g/gg era marks are dropped); time letters: h hh (12-hour, or 24-hour
// with `force24Hour`), H HH, m mm, s ss, t tt (AM/PM mark). Text in single quotes is copied
// literally ('' is a quote), as is every other character. A picture shorter than three bytes
// gives an empty part; a moment that is no real calendar date and time between the years 100
// and 9999 gives "". Names and marks come from the user's LC_TIME locale.
std::string FormatDateTime(const Moment& moment, const std::string& datePicture, const std::string& timePicture,
                           bool force24Hour = false);

// The moment (default now) in one of four picture styles, 0..3 (others count as 0):
//   0 "yyyy年MM月dd日 hh时mm分ss秒", 1 "yyyy-MM-dd hh:mm:ss", 2 "yyyy/MM/dd hh/mm/ss", 3 "yyyyMMddhhmmss".
// `part` 1 gives the date alone, 2 month and day, 3 the time, 4 hour and minute, 5 minute and
// second, anything else date and time. On a 24-hour locale hh becomes HH.
std::string DateTimeText(std::optional<Moment> moment = std::nullopt, int style = 0, int part = 0);

}  // namespace ravo
