#include <gtest/gtest.h>

#include "http/Encoding.h"
#include "http/Gbk.h"

namespace ravo {
namespace {

TEST(Gbk, MalformedUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"\xF6\x93\x93\x93", r + r + r + r},        // beyond U+10FFFF
      {"\xC0\xAF", r + r},                        // overlong "/"
      {"\xED\xA0\x80", r + r + r},                // a surrogate
      {"a\xE4\xBA", "a" + r + r},                 // cut short at the end
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},  // an old five-byte form
      {"京\xFF豆", "京" + r + "豆"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SanitizeUtf8(c.in), c.out);
    EXPECT_TRUE(IsValidUtf8(SanitizeUtf8(c.in)));
    EXPECT_EQ(Utf8ToAnsi(c.in), c.out);
  }
}

TEST(Gbk, RoundTripsEveryCharacter) {
  const std::string text = "登陆信息 京豆【1】 € 😀 \xE3\x80\x80";
  EXPECT_EQ(GbkToUtf8(Utf8ToGbk(text)), text);
  EXPECT_EQ(Utf8ToGbk("登陆"), "\xB5\xC7\xC2\xBD");
  EXPECT_EQ(GbkToUtf8("\xB5\xC7\xFF"), "登\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ravo
