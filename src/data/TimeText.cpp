#include "data/TimeText.h"
#include "text/Gbk.h"
#include "text/Utf8.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

namespace ravo {

namespace {

// ---- calendar arithmetic (proleptic Gregorian, no time zone) -----------------------------------

std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counting years from March puts the leap day last, so one formula covers the month lengths. For
  // 1970-01-01, y = 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 =
  // 0, the epoch.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted first to land in the era below
  // and keep yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil, with the time of day split off. 1700028800 gives day 19676 and rest
// 22400, which is 06:13:20; z = 739144 gives era 5, doe 8659, yoe 23, doy 259 and mp 8, hence
// 2023-11-15.
Moment MomentFromEpochSeconds(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // -1 truncates to day 0 with rest -1; borrowing a day makes that second 86399 of day -1,
  // 1969-12-31 23:59:59.
  if (rest < 0) rest += 86400, --days;
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 yields whole years. The last
  // day of an era, doe 146096, gives 145999 / 365 = 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Moment m;
  m.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the March-based year before, so their civil year is one higher.
  m.year = static_cast<int>(yoe + era * 400 + (m.month <= 2));
  m.hour = static_cast<int>(rest / 3600);
  m.minute = static_cast<int>(rest / 60 % 60);
  m.second = static_cast<int>(rest % 60);
  return m;
}

// The month indexes the table directly and must be 1 to 12.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The range an automation date can hold, which is what the pictures were made for.
bool IsValid(const Moment& m) {
  // The month is tested before DaysInMonth uses it as an index, so this order must stay. A second
  // of 60 is refused too.
  return m.year >= 100 && m.year <= 9999 && m.month >= 1 && m.month <= 12 && m.day >= 1 &&
         m.day <= DaysInMonth(m.year, m.month) && m.hour >= 0 && m.hour <= 23 && m.minute >= 0 && m.minute <= 59 &&
         m.second >= 0 && m.second <= 59;
}

// ---- the user's LC_TIME locale -----------------------------------------------------------------

// What the pictures need of the locale, read through a locale object of our own so that no
// process-wide setting is touched (callers run on several threads).
struct TimeLocale {
  bool uses24Hour = true;
  // Index 0 is Sunday, matching the weekday that FormatDatePart computes.
  std::array<std::string, 7> shortDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> days{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::array<std::string, 12> shortMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> months{"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};
  std::string am = "AM";
  std::string pm = "PM";
};

// 24-hour unless the time format's first hour field is a 12-hour one.
bool FormatUses24Hour(std::string_view format) {
  for (std::size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    std::size_t k = i + 1;
    // Skipping both percent signs keeps "%%H" from being taken for an hour field.
    if (format[k] == '%') {
      i = k;
      continue;
    }
    // Passes over flags and modifiers, so "%-I" and "%OH" are judged by their final letter.
    while (k < format.size() && (format[k] == 'E' || format[k] == 'O' || format[k] == '-' || format[k] == '_' ||
                                 format[k] == '0' || format[k] == '^' || format[k] == '#')) {
      ++k;
    }
    if (k == format.size()) break;
    switch (format[k]) {
      case 'H': case 'T': case 'R': case 'k': return true;
      case 'I': case 'r': case 'l': return false;
      // Other fields are jumped over: "%p %I:%M" passes %p and is decided by %I.
      default: i = k;
    }
  }
  return true;
}

// With withNames false just the clock style is read and the names stay English.
TimeLocale ReadTimeLocale(bool withNames) {
  TimeLocale result;
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return result;  // unknown locale name: the C locale
  result.uses24Hour = FormatUses24Hour(nl_langinfo_l(T_FMT, user));
  if (withNames) {
    // Names are gathered in a copy and adopted as a whole, so one badly encoded name leaves them
    // all English rather than mixed.
    TimeLocale read = result;
    bool allUtf8 = true;
    // Copies each text at once, because the pointer belongs to the locale object and must not be
    // used after freelocale.
    auto take = [&](std::string& to, nl_item item) {
      const char* text = nl_langinfo_l(item, user);
      to = text != nullptr ? text : "";
      allUtf8 = allUtf8 && IsValidUtf8(to);
    };
    for (int i = 0; i < 7; ++i) {
      take(read.shortDays[i], ABDAY_1 + i);
      take(read.days[i], DAY_1 + i);
    }
    for (int i = 0; i < 12; ++i) {
      take(read.shortMonths[i], ABMON_1 + i);
      take(read.months[i], MON_1 + i);
    }
    take(read.am, AM_STR);
    take(read.pm, PM_STR);
    // Locales with a 24-hour clock often have no marks. One missing mark replaces both, so the
    // pair stays in one language.
    if (read.am.empty() || read.pm.empty()) read.am = "AM", read.pm = "PM";
    // Names in a legacy charset would turn into garbage in our UTF-8 texts; English is better.
    if (allUtf8) result = read;
  }
  freelocale(user);
  return result;
}

// The width is a minimum: 7 at width 2 gives "07", while 12 at width 1 stays "12".
void AppendNumber(std::string& out, long long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
  out += buffer;
}

// The first character of a UTF-8 text.
std::string_view FirstCharacter(std::string_view text) {
  if (text.empty()) return text;
  // Continuation bytes have the form 10xxxxxx, so the loop stops at the next character's first
  // byte: "上午" gives "上".
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return text.substr(0, n);
}

// Walks a picture: quoted text and other characters are copied, each run of one of `letters`
// is handed to `field` with its length.
template <typename Field>
std::string ExpandPicture(std::string_view picture, std::string_view letters, Field field) {
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    // Working by bytes is enough: each byte of a multi-byte character is 0x80 or above and cannot
    // equal an ASCII letter, so 年 is copied whole.
    const char c = picture[i];
    if (c == '\'') {
      if (i + 1 < picture.size() && picture[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      // An unclosed quote makes the rest of the picture literal; a closed one leaves i just past
      // the closing quote.
      for (++i; i < picture.size(); ++i) {
        if (picture[i] != '\'') {
          out += picture[i];
        } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
          out += '\'';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    if (letters.find(c) == std::string_view::npos) {
      out += c;
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    field(out, c, run);
    i += run;
  }
  return out;
}

std::string FormatDatePart(const Moment& m, std::string_view picture, const TimeLocale& names) {
  // 1970-01-01 was a Thursday, index 4 from Sunday, hence + 4; the second % 7 keeps days before
  // 1970 within 0 to 6. 2023-11-15 is day 19676, and 19680 % 7 = 3, Wednesday.
  const int weekday = static_cast<int>(((DaysFromCivil(m.year, m.month, m.day) + 4) % 7 + 7) % 7);
  return ExpandPicture(picture, "dMyg", [&](std::string& out, char letter, std::size_t run) {
    switch (letter) {
      case 'd':
        if (run <= 2) AppendNumber(out, m.day, static_cast<int>(run));
        else out += run == 3 ? names.shortDays[weekday] : names.days[weekday];
        break;
      case 'M':
        if (run <= 2) AppendNumber(out, m.month, static_cast<int>(run));
        else out += run == 3 ? names.shortMonths[m.month - 1] : names.months[m.month - 1];
        break;
      case 'y':
        // For 2023, y gives 3, yy gives 23, and three or more letters give 2023.
        if (run == 1) AppendNumber(out, m.year % 10, 1);
        else if (run == 2) AppendNumber(out, m.year % 100, 2);
        else AppendNumber(out, m.year, 4);
        break;
      default:  // era marks: the Gregorian calendar has none worth showing
        break;
    }
  });
}

std::string FormatTimePart(const Moment& m, std::string_view picture, bool force24Hour, const TimeLocale& names) {
  return ExpandPicture(picture, "hHmst", [&](std::string& out, char letter, std::size_t run) {
    const int width = run >= 2 ? 2 : 1;
    switch (letter) {
      case 'h':
        // Hours 0 and 12 show as 12 and hour 13 as 1, unless force24Hour makes h act like H.
        AppendNumber(out, force24Hour ? m.hour : (m.hour % 12 == 0 ? 12 : m.hour % 12), width);
        break;
      case 'H':
        AppendNumber(out, m.hour, width);
        break;
      case 'm':
        AppendNumber(out, m.minute, width);
        break;
      case 's':
        AppendNumber(out, m.second, width);
        break;
      default: {
        const std::string& mark = m.hour < 12 ? names.am : names.pm;
        out += run >= 2 ? std::string_view(mark) : FirstCharacter(mark);
      }
    }
  });
}

// ---- ECMAScript text to number -----------------------------------------------------------------

bool IsEcmaSpace(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
         c == 0xFEFF;
}

// The code point starting at `at`; anything ill-formed is U+FFFD of one byte, which is no space.
char32_t CodePointAt(std::string_view text, std::size_t at, std::size_t& length) {
  const Utf8Char c = DecodeUtf8(text.substr(at));
  length = c.length;
  return c.code;
}

std::string_view TrimEcmaSpace(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && IsEcmaSpace(CodePointAt(text, 0, length))) text.remove_prefix(length);
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    // The character must end where the text ends. If a blank is followed by a stray 0x80, the
    // backward step lands on the blank, whose length of 1 falls short, and trimming stops.
    if (!IsEcmaSpace(CodePointAt(text, start, length)) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Created on first use and kept for the life of the process. Plain strtod follows the process
// locale, where a decimal comma would end "1.5" after the 1.
locale_t CLocale() {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// ToNumber applied to a string (ECMAScript 5.1, 9.3.1); NaN for anything that is no number.
double EcmaStringToNumber(std::string_view text) {
  text = TrimEcmaSpace(text);
  if (text.empty()) return 0.0;
  // Tested before a sign is taken off, so "-0x10" reaches the decimal rules and ends as NaN, as
  // does "0x" without digits.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    double value = 0;
    for (char c : text.substr(2)) {
      int digit;
      if (IsDigit(c)) digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      else return NAN;
      value = value * 16 + digit;
    }
    return value;
  }
  std::string_view body = text;
  const bool negative = body[0] == '-';
  if (body[0] == '+' || body[0] == '-') body.remove_prefix(1);
  if (body == "Infinity") return negative ? -INFINITY : INFINITY;
  // StrUnsignedDecimalLiteral: digits [. digits] | . digits, then an optional exponent.
  std::size_t i = 0, mantissaDigits = 0;
  while (i < body.size() && IsDigit(body[i])) ++i, ++mantissaDigits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && IsDigit(body[i])) ++i, ++mantissaDigits;
  }
  // A digit is needed on at least one side of the point: "5." and ".5" pass, while "." and a bare
  // sign do not.
  if (mantissaDigits == 0) return NAN;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponentDigits = 0;
    while (i < body.size() && IsDigit(body[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return NAN;
  }
  if (i != body.size()) return NAN;
  // The grammar is checked; strtod_l in the C locale only does the rounding (and gives HUGE_VAL or
  // 0 beyond the double range, as ToNumber does).
  const std::string digits(body);
  // The string copy supplies the terminating zero that a string_view need not have.
  const double value = CLocale() != static_cast<locale_t>(nullptr) ? strtod_l(digits.c_str(), nullptr, CLocale())
                                                                   : std::strtod(digits.c_str(), nullptr);
  return negative ? -value : value;
}

// The leading integer of a text: blanks, an optional sign, digits; 0 without digits. Values
// beyond 32 bits stop at the nearest bound.
std::int32_t LeadingInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stops long before 64 bits could overflow. 2147483648 itself is let through because with a
    // minus sign it is exactly INT32_MIN; without one the clamp below gives 2147483647.
    if (value > std::int64_t{INT32_MAX} + 1) break;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

Moment CurrentMoment() {
  const std::time_t now = std::time(nullptr);
  // tm counts years from 1900 and months from 0, hence the offsets below.
  std::tm local{};
  localtime_r(&now, &local);
  return Moment{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Present-day seconds have ten digits and milliseconds thirteen, which is the difference
// TimestampToDateText goes by.
std::string TimestampText(bool secondsOnly) {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  if (secondsOnly) return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count());
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

// The length alone selects the reading. "1700000000" is taken as seconds, moved on eight hours to
// 1700028800 and shown as 2023-11-15 06:13:20 under a 24-hour locale; "1700000000000" is taken as
// milliseconds and shown in the machine's own zone.
std::string TimestampToDateText(const std::string& stamp) {
  if (stamp.size() == 10) {
    // Servers send these seconds for China's clock; they are shown as such on every machine.
    const Moment moment = MomentFromEpochSeconds(std::int64_t{8 * 3600} + LeadingInt32(stamp));
    return FormatDateTime(moment, "yyyy-MM-dd ", LocaleUses24Hour() ? "HH:mm:ss" : "hh:mm:ss");
  }
  const double number = EcmaStringToNumber(stamp);
  // 8.64e15 milliseconds is the ECMAScript limit for a date. Testing it, and for NaN, first keeps
  // the integer cast below defined.
  if (!std::isfinite(number) || std::fabs(number) > 8.64e15) return {};
  const auto milliseconds = static_cast<std::int64_t>(std::trunc(number));
  std::int64_t seconds = milliseconds / 1000;
  // Rounds down for times before 1970: -1 millisecond belongs to second -1, not to second 0.
  if (milliseconds % 1000 < 0) --seconds;
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&time, &local) == nullptr) return {};
  char buffer[64];
  // Month and day are not padded here, unlike the ten-character case: 5 March appears as 3-5.
  std::snprintf(buffer, sizeof buffer, "%lld-%d-%d %02d:%02d:%02d", static_cast<long long>(local.tm_year) + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buffer;
}

bool LocaleUses24Hour() { return ReadTimeLocale(false).uses24Hour; }

std::string FormatDateTime(const Moment& moment, const std::string& datePicture, const std::string& timePicture,
                           bool force24Hour) {
  if (!IsValid(moment)) return {};
  // A picture shorter than three bytes counts as absent, so "" skips that half, and so does a lone
  // "hh".
  const bool dateWanted = datePicture.size() >= 3, timeWanted = timePicture.size() >= 3;
  if (!dateWanted && !timeWanted) return {};
  const TimeLocale names = ReadTimeLocale(true);
  std::string text;
  if (dateWanted) text = FormatDatePart(moment, datePicture, names);
  // The halves are joined without a separator; a date picture has to bring its own trailing blank.
  if (timeWanted) text += FormatTimePart(moment, timePicture, force24Hour, names);
  return text;
}

std::string DateTimeText(std::optional<Moment> moment, int style, int part) {
  struct Pictures {
    const char* date;
    const char* time;
    const char* monthDay;
    const char* hourMinute;
    const char* minuteSecond;
  };
  static constexpr Pictures kStyles[] = {
      {"yyyy年MM月dd日 ", "hh时mm分ss秒", "MM月dd日", "hh时mm分", "mm分ss秒"},
      {"yyyy-MM-dd ", "hh:mm:ss", "MM-dd", "hh:mm", "mm:ss"},
      {"yyyy/MM/dd ", "hh/mm/ss", "MM/dd", "hh/mm", "mm/ss"},
      {"yyyyMMdd", "hhmmss", "MMdd", "hhmm", "mmss"},
  };
  if (style < 0 || style > 3) style = 0;
  const Pictures& pictures = kStyles[style];
  std::string date, time;
  // The picture left empty by a case is the half that FormatDateTime skips.
  switch (part) {
    case 1: {
      // A date on its own loses the trailing blank that separates it from the time in the combined
      // form.
      std::string_view trimmed = pictures.date;
      while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
      while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
      date = trimmed;
      break;
    }
    case 2: date = pictures.monthDay; break;
    case 3: time = pictures.time; break;
    case 4: time = pictures.hourMinute; break;
    case 5: time = pictures.minuteSecond; break;
    default:
      date = pictures.date;
      time = pictures.time;
  }
  // The table spells hours as "hh"; under a 24-hour locale they become "HH", so 15 o'clock prints
  // as 15 instead of 03.
  if (!time.empty() && LocaleUses24Hour()) {
    for (std::size_t at = time.find("hh"); at != std::string::npos; at = time.find("hh", at + 2)) time.replace(at, 2, "HH");
  }
  return FormatDateTime(moment ? *moment : CurrentMoment(), date, time);
}

}  // namespace ravo
