// The progress line's pieces: the bar with its counts and time left, and how much of a line fits a
// terminal's width (wide characters take two columns).
#include <gtest/gtest.h>

#include <string>

#include "cli/Progress.h"

namespace ravo {
namespace {

TEST(ProgressBar, ShowsTheCountsAndTheTimeLeftOnlyWhileItIsKnown) {
  EXPECT_EQ("[>         ]  0/4", ProgressBar(0, 4, 0, 10));
  EXPECT_EQ("[=====>    ]  2/4  剩余约 20秒", ProgressBar(2, 4, 20, 10));
  EXPECT_EQ("[==========]  4/4", ProgressBar(4, 4, 40, 10));
  EXPECT_EQ("[==========]  4/4", ProgressBar(9, 4, 40, 10)) << "more done than there are";
  EXPECT_EQ("1小时5分", DurationText(3900));
}

TEST(FitToColumns, CutsBetweenCharactersWithinTheWidth) {
  struct Case {
    const char* text;
    int columns;
    const char* fitted;
    int width;  // of the whole text
  };
  const Case cases[] = {
      {"12/40 店铺未开通礼包", 9, "12/40 店", 20},  // half a wide character does not fit
      {"12/40 店铺未开通礼包", 10, "12/40 店铺", 20},
      {"12/40 店铺未开通礼包", 30, "12/40 店铺未开通礼包", 20},
      {"ｅ\xcc\x81x", 2, "ｅ\xcc\x81", 3},                    // a combining mark takes no column
      {"ab\xff" "cd", 3, "ab\xff", 5},                        // a stray byte counts as one
      {"a\xe0\x80\x80" "b", 2, "a\xe0", 5},                 // so does each byte of an overlong form
      {"a\xed\xa0\x80", 3, "a\xed\xa0", 4},                  // and of a surrogate half
      {"abc", 0, "", 3},
      {"", 5, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.fitted, FitToColumns(c.text, c.columns));
    EXPECT_EQ(c.width, TerminalColumns(c.text));
  }
}

}  // namespace
}  // namespace ravo
