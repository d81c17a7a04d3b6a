/*
 * Checks conversions between UTF-8, GBK and percent-encoded text against exact bytes. The tables
 * show text ending at its first NUL and broken bytes becoming U+FFFD; the last test chains
 * UrlEncode with PercentDecode, so a lost character shows as a mismatch.
 */
#include "text/Encoding.h"

#include "text/Gbk.h"

#include <gtest/gtest.h>

#include <string>

namespace ravo {
namespace {

using namespace std::string_literals;

// Undoes percent-encoding, so that a round trip shows no byte was lost.
std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // In "%2" i + 2 equals the size, so a '%' without two bytes after it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

TEST(Utf8ToAnsiTest, DecodesReplyBodies) {
  struct Case {
    std::string body, text;
  } cases[] = {
      {"请在客户端确认登陆", "请在客户端确认登陆"},
      // Characters GBK has no place for stay whole rather than becoming "?".
      {"€ 😀 ₩", "€ 😀 ₩"},
      {"", ""},
      {"ab\0cd"s, "ab"},
      {"\0ab"s, ""},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\x80x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},  // an overlong NUL is not a NUL
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToAnsi(c.body), c.text);
  }
}

TEST(Utf8ToAnsiTest, CutSequenceAtTheEndBecomesReplacement) {
  // E8 B1 is 豆 without its last byte, 86. How many replacements follow the first is left open.
  std::string text = Utf8ToAnsi("京\xE8\xB1");
  EXPECT_TRUE(IsValidUtf8(text));
  EXPECT_TRUE(text.starts_with("京\xEF\xBF\xBD"));
}

TEST(AnsiToUtf8Test, EndsAtTheFirstNul) {
  // The s suffix keeps the bytes after the NUL; a plain literal would end there and prove nothing.
  EXPECT_EQ(AnsiToUtf8("京豆\0x"s), "京豆");
  EXPECT_EQ(AnsiToUtf8("plain"), "plain");
}

TEST(UrlEncodeTest, EncodesBytes) {
  struct Case {
    std::string text;
    bool keepUnreserved, utf8;
    std::string encoded;
  } cases[] = {
      {"ab cd/ef", true, true, "ab%20cd%2Fef"},
      {"京豆", true, true, "%E4%BA%AC%E8%B1%86"},
      {"Az09-._~", true, true, "Az09-.%5F%7E"},
      {"a+b=c&d", true, true, "a%2Bb%3Dc%26d"},
      {"\x01\n\x7F", true, true, "%01%0A%7F"},
      {"a-1.", false, true, "%61%2D%31%2E"},
      {"京豆 a", true, false, "%BE%A9%B6%B9%20a"},
      {"keyword\0tail"s, true, true, "keyword"},
      {"", true, true, ""},
  };
  // Even with keepUnreserved, '_' and '~' are escaped; without it, letters and digits are too.
  for (const Case& c : cases) {
    EXPECT_EQ(UrlEncode(c.text, c.keepUnreserved, c.utf8), c.encoded) << c.text;
  }
}

TEST(UrlEncodeTest, LosesNoCharacterInEitherEncoding) {
  const std::string text = "试用报告 € 😀 ~/_";
  EXPECT_EQ(PercentDecode(UrlEncode(text, true, true)), text);
  // 😀 has no two-byte GBK code, so this holds only if a four-byte GB18030 code is written.
  EXPECT_EQ(GbkToUtf8(PercentDecode(UrlEncode(text, true, false))), text);
}

}  // namespace
}  // namespace ravo
