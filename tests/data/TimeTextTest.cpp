/*
 * Checks how time stamps and calendar moments become text. The results depend on the process-wide
 * time zone and locale variables, so tests set these through a guard object before they call the
 * functions. A stamp takes one of two paths by its length: ten characters are seconds shown for
 * UTC+8, anything else is milliseconds shown in the machine's zone. A moment is written by date
 * and time pictures, either given to FormatDateTime or chosen by the style and part numbers of
 * DateTimeText.
 */
#include "data/TimeText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/TempDir.h"

namespace ravo {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, because the pointer from getenv need not stay
    // valid after the variable changes.
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
    // localtime_r is not required to look at TZ again by itself, so a new zone is certain to count
    // only after tzset.
    tzset();
  }
  // Guards in one scope end in reverse order, so two on the same variable unwind correctly: the
  // inner one brings back the outer one's value first.
  ~ScopedEnv() {
    if (old_) setenv(name_.c_str(), old_->c_str(), 1);
    else unsetenv(name_.c_str());
    tzset();
  }
  // A copy would put the old value back a second time, at a moment when another guard may be in
  // force.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  // Empty when the variable was not set at all, which differs from being set to an empty text; the
  // destructor then removes it.
  std::optional<std::string> old_;
};

bool AllDigits(const std::string& text) {
  // An empty text needs its own check, since find_first_not_of finds nothing wrong in it.
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

TEST(TimeTextTest, TimestampIsUnixTimeInEveryZone) {
  // POSIX zone texts count westward: CST-8 is eight hours ahead of UTC and EST5EDT five hours
  // behind. Kolkata adds an offset with a half hour.
  for (const char* zone : {"UTC0", "CST-8", "EST5EDT", "Asia/Kolkata"}) {
    ScopedEnv tz("TZ", zone);
    using namespace std::chrono;
    // The clock is read before and after the calls, so the texts can be checked against a range
    // instead of one exact value.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const std::string millis = TimestampText();
    const std::string seconds = TimestampText(true);
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    ASSERT_EQ(millis.size(), 13u) << zone;
    ASSERT_EQ(seconds.size(), 10u) << zone;
    ASSERT_TRUE(AllDigits(millis) && AllDigits(seconds)) << millis << " " << seconds;
    EXPECT_GE(std::stoll(millis), before) << zone;
    EXPECT_LE(std::stoll(millis), after) << zone;
    EXPECT_GE(std::stoll(seconds), before / 1000) << zone;
    EXPECT_LE(std::stoll(seconds), after / 1000) << zone;
  }
}

TEST(TimeTextTest, StampsBecomeDateTexts) {
  ScopedEnv locale("LC_ALL", "C");
  ScopedEnv tz("TZ", "CST-8");
  struct Case {
    const char* stamp;
    const char* text;
  };
  // 155000000 has nine characters and so counts as milliseconds: 155000 s is one day and 19:03:20,
  // and eight hours more give January 3, 03:03:20. An empty stamp counts as 0, while text that is
  // no number gives an empty result. The largest accepted value, 8640000000000000, is the
  // ECMAScript limit for dates; one more gives nothing.
  const Case cases[] = {
      // ten characters: seconds, shown for UTC+8 with leading zeros
      {"1550000000", "2019-02-13 03:33:20"},
      {"abcdefghij", "1970-01-01 08:00:00"},
      {"-000000001", "1970-01-01 07:59:59"},
      {"9999999999", "2038-01-19 11:14:07"},  // 32 bits: stops at the largest value
      // anything else: milliseconds as an ECMAScript number, in the machine's zone
      {"1550000000000", "2019-2-13 03:33:20"},
      {"", "1970-1-1 08:00:00"},
      {"155000000", "1970-1-3 03:03:20"},
      {"15500000000", "1970-6-29 17:33:20"},
      {" 1.55e12\n", "2019-2-13 03:33:20"},
      {"\xE3\x80\x80+1550000000000.9\xC2\xA0", "2019-2-13 03:33:20"},
      {"0x10", "1970-1-1 08:00:00"},
      {"-1", "1970-1-1 07:59:59"},
      {"8640000000000000", "275760-9-13 08:00:00"},
      {"abc", ""},
      {"Infinity", ""},
      {"-Infinity", ""},
      {"8640000000000001", ""},
      {"1e400", ""},
      {"1.5.5", ""},
      {"0x", ""},
      {"-0x10", ""},
      {"12ms", ""},
      {".", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TimestampToDateText(c.stamp), c.text) << "stamp \"" << c.stamp << "\"";
}

TEST(TimeTextTest, OnlyMillisecondStampsFollowTheMachineZone) {
  ScopedEnv locale("LC_ALL", "C");
  ScopedEnv tz("TZ", "UTC0");
  // The ten-character stamp stays at UTC+8 although the machine is on UTC; the millisecond stamp
  // for the same instant falls eight hours earlier, on the day before.
  EXPECT_EQ(TimestampToDateText("1550000000"), "2019-02-13 03:33:20");
  EXPECT_EQ(TimestampToDateText("1550000000000"), "2019-2-12 19:33:20");
}

TEST(TimeTextTest, CLocaleUses24HourClock) {
  ScopedEnv locale("LC_ALL", "C");
  EXPECT_TRUE(LocaleUses24Hour());
  ScopedEnv unknown("LC_ALL", "xx_NOWHERE.UTF-8");  // a locale that is not installed reads as C
  EXPECT_TRUE(LocaleUses24Hour());
}

// A 12-hour locale made for the test, so that it does not depend on what the machine installed.
TEST(TimeTextTest, TwelveHourLocaleKeepsTwelveHourPictures) {
  test::TempDir dir;
  {
    // The inner block closes the stream, so that the source is fully written before localedef
    // reads it.
    std::ofstream source(dir / "twelve");
    source << "LC_TIME\n"
              "abday \"Sun\";\"Mon\";\"Tue\";\"Wed\";\"Thu\";\"Fri\";\"Sat\"\n"
              "day \"Sunday\";\"Monday\";\"Tuesday\";\"Wednesday\";\"Thursday\";\"Friday\";\"Saturday\"\n"
              "abmon \"1m\";\"2m\";\"3m\";\"4m\";\"5m\";\"6m\";\"7m\";\"8m\";\"9m\";\"10m\";\"11m\";\"12m\"\n"
              "mon \"M1\";\"M2\";\"M3\";\"M4\";\"M5\";\"M6\";\"M7\";\"M8\";\"M9\";\"M10\";\"M11\";\"M12\"\n"
              "d_t_fmt \"%a %d %b %Y %r\"\nd_fmt \"%m/%d/%Y\"\nt_fmt \"%r\"\n"
              "am_pm \"上午\";\"下午\"\nt_fmt_ampm \"%I:%M:%S %p\"\n"
              "END LC_TIME\n";
  }
  // Without -c localedef would write no output once it has warnings.
  const std::string command = "localedef -c -f UTF-8 -i '" + (dir / "twelve").string() + "' '" +
                              (dir / "twelve.UTF-8").string() + "' >/dev/null 2>&1";
  // localedef exits with 1 for the categories the source leaves out; what counts is the output.
  if (std::system(command.c_str()) == -1 || !std::filesystem::exists(dir / "twelve.UTF-8" / "LC_TIME")) {
    GTEST_SKIP() << "localedef cannot build a locale here";
  }
  // LOCPATH makes the C library look for locales in the temporary directory, where "twelve.UTF-8"
  // was just built.
  ScopedEnv path("LOCPATH", dir.path().c_str());
  ScopedEnv locale("LC_ALL", "twelve.UTF-8");
  ScopedEnv tz("TZ", "CST-8");

  EXPECT_FALSE(LocaleUses24Hour());
  // 50000 s after 03:33:20 is 17:26:40, which the 12-hour clock shows as 05:26:40.
  EXPECT_EQ(TimestampToDateText("1550050000"), "2019-02-13 05:26:40");
  EXPECT_EQ(TimestampToDateText("1550050000000"), "2019-2-13 17:26:40");  // always 24-hour
  const Moment moment{2019, 2, 13, 15, 4, 5};
  EXPECT_EQ(DateTimeText(moment, 1), "2019-02-13 03:04:05");
  EXPECT_EQ(DateTimeText(moment, 0, 4), "03时04分");
  // "t" takes the first whole character of the marker, which is three bytes in UTF-8. The last
  // argument forces the 24-hour clock, but the marker is still written.
  EXPECT_EQ(FormatDateTime(moment, "MMM MMMM ", "t tt HH", true), "2m M2 下 下午 15");
}

TEST(TimeTextTest, PicturesFollowWindowsLetters) {
  ScopedEnv locale("LC_ALL", "C");
  const Moment afternoon{2019, 2, 3, 15, 4, 5};
  struct Case {
    Moment moment;
    const char* date;
    const char* time;
    bool force24;
    const char* text;
  };
  // Quoted text is copied as it stands, and a doubled quote gives one quote: outside quotes ''dd''
  // still expands dd to '03'. Forcing 24 hours makes h and hh count like H and HH. The last rows
  // hold moments that do not exist, or a year as low as 99, and give an empty text.
  const Case cases[] = {
      {afternoon, "d dd ddd dddd", "", false, "3 03 Sun Sunday"},
      {afternoon, "M MM MMM MMMM", "", false, "2 02 Feb February"},
      {afternoon, "y yy yyyy gg.", "", false, "9 19 2019 ."},
      {afternoon, "", "h hh H HH m mm s ss t tt", false, "3 03 15 15 4 04 5 05 P PM"},
      {afternoon, "", "h hh H HH m mm s ss t tt", true, "15 15 15 15 4 04 5 05 P PM"},
      {afternoon, "'yyyy' yyyy ''dd'' 'it''s'", "", false, "yyyy 2019 '03' it's"},
      {afternoon, "yyyy年MM月dd日 ", "HH时mm分ss秒", false, "2019年02月03日 15时04分05秒"},
      {afternoon, "yyyy h", "HH d", false, "2019 h15 d"},  // each picture knows only its own letters
      {afternoon, "yy", "HH:mm", false, "15:04"},           // shorter than three: no date part
      {afternoon, "yyyy-MM-dd ", "ss", false, "2019-02-03 "},
      {{2019, 2, 3, 0, 0, 0}, "", "hh:mm tt", false, "12:00 AM"},
      {{2019, 2, 3, 12, 0, 0}, "", "hh:mm tt", false, "12:00 PM"},
      {{2020, 2, 29, 0, 0, 0}, "yyyy-MM-dd", "", false, "2020-02-29"},
      {{2019, 2, 29, 0, 0, 0}, "yyyy-MM-dd", "", false, ""},
      {{2019, 13, 1, 0, 0, 0}, "yyyy-MM-dd", "", false, ""},
      {{99, 1, 1, 0, 0, 0}, "yyyy-MM-dd", "", false, ""},
      {{2019, 1, 1, 24, 0, 0}, "yyyy-MM-dd", "", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTime(c.moment, c.date, c.time, c.force24), c.text) << c.date << "|" << c.time;
  }
}

TEST(TimeTextTest, DateTimeTextStylesAndParts) {
  ScopedEnv locale("LC_ALL", "C");
  const Moment moment{2019, 2, 13, 15, 4, 5};
  struct Case {
    int style, part;
    const char* text;
  };
  // A style outside 1 to 3 falls back to the Chinese form, as 7 and -1 show, and part 9 gives the
  // whole text like part 0. Parts cut the style's own form: style 2, part 2 is month and day,
  // "02/13".
  const Case cases[] = {
      {1, 0, "2019-02-13 15:04:05"},
      {0, 0, "2019年02月13日 15时04分05秒"},
      {7, 0, "2019年02月13日 15时04分05秒"},
      {-1, 0, "2019年02月13日 15时04分05秒"},
      {2, 9, "2019/02/13 15/04/05"},
      {3, 0, "20190213150405"},
      {1, 1, "2019-02-13"},
      {0, 1, "2019年02月13日"},
      {2, 2, "02/13"},
      {3, 3, "150405"},
      {0, 4, "15时04分"},
      {1, 5, "04:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DateTimeText(moment, c.style, c.part), c.text) << "style " << c.style << " part " << c.part;
  }
}

TEST(TimeTextTest, DateTimeTextDefaultsToNow) {
  ScopedEnv locale("LC_ALL", "C");
  std::string today, expected;
  // If the day changes between the two readings, they differ and a second attempt settles it. The
  // check for empty is needed because both texts start out equal.
  for (int attempt = 0; attempt < 2 && (today.empty() || today != expected); ++attempt) {  // midnight
    expected = FormatDateTime(CurrentMoment(), "yyyy-MM-dd", "");
    today = DateTimeText(std::nullopt, 1, 1);
  }
  EXPECT_EQ(today, expected);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, while a Moment holds the full year.
  EXPECT_EQ(CurrentMoment().year, local.tm_year + 1900);
}

}  // namespace
}  // namespace ravo
