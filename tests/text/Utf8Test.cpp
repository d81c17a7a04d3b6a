// The one UTF-8 reader every floor decodes with: what counts as a character, and how much of a
// broken one it takes.
#include <gtest/gtest.h>

#include <string>

#include "text/Utf8.h"

namespace ravo {
namespace {

TEST(Utf8Test, DecodesOneCharacterOrTakesTheBrokenPrefix) {
  struct Case {
    std::string in;
    bool allowSurrogates;
    char32_t code;
    std::size_t length;
    bool valid;
  };
  const Case cases[] = {
      {"a\x80", false, U'a', 1, true},
      {std::string("\0x", 2), false, 0, 1, true},
      {"\xc2\xa0!", false, 0xA0, 2, true},
      {"京豆", false, U'京', 3, true},
      {"\xf0\x9f\x98\x80", false, 0x1F600, 4, true},
      {"\xf4\x8f\xbf\xbf", false, 0x10FFFF, 4, true},
      // Bytes that start nothing: each is a broken character of its own.
      {"\x80\x80", false, 0xFFFD, 1, false},
      {"\xc0\xaf", false, 0xFFFD, 1, false},
      {"\xc1\xbf", false, 0xFFFD, 1, false},
      {"\xf5\x80\x80\x80", false, 0xFFFD, 1, false},
      {"\xff", false, 0xFFFD, 1, false},
      // Overlong, beyond U+10FFFF, a surrogate half: the lead alone goes.
      {"\xe0\x80\xaf", false, 0xFFFD, 1, false},
      {"\xf0\x8f\xbf\xbf", false, 0xFFFD, 1, false},
      {"\xf4\x90\x80\x80", false, 0xFFFD, 1, false},
      {"\xed\xa0\x80", false, 0xFFFD, 1, false},
      // The engine's halves are characters when asked for.
      {"\xed\xa0\x80", true, 0xD800, 3, true},
      {"\xed\xbf\xbf", true, 0xDFFF, 3, true},
      // Cut short or spoiled after a good start: the good start is one broken character.
      {"\xe4\xba", false, 0xFFFD, 2, false},
      {"\xe4\xba" "a", false, 0xFFFD, 2, false},
      {"\xf0\x9f\x98", false, 0xFFFD, 3, false},
      {"\xf0\x9f\x98\xe4\xba\xac", false, 0xFFFD, 3, false},
      {"\xc3", false, 0xFFFD, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in) + (c.allowSurrogates ? " with halves" : ""));
    const Utf8Char got = DecodeUtf8(c.in, c.allowSurrogates);
    EXPECT_EQ(got.code, c.code);
    EXPECT_EQ(got.length, c.length);
    EXPECT_EQ(got.valid, c.valid);
  }
}

// Every two- and three-byte string, and every four-byte one after a plausible lead: a sequence is
// valid exactly when it is the shortest form of a scalar value, which writing it back shows.
TEST(Utf8Test, ValidExactlyWhenTheShortestFormOfAScalarValue) {
  auto check = [](const std::string& bytes) {
    for (const bool halves : {false, true}) {
      const Utf8Char got = DecodeUtf8(bytes, halves);
      ASSERT_GE(got.length, 1u);
      ASSERT_LE(got.length, bytes.size());
      std::string again;
      AppendCodePoint(again, got.code);
      const bool half = got.code >= 0xD800 && got.code <= 0xDFFF;
      const bool shortest = got.code <= 0x10FFFF && bytes.compare(0, again.size(), again) == 0;
      if (got.valid) {
        ASSERT_TRUE(shortest && (halves || !half)) << testing::PrintToString(bytes);
        ASSERT_EQ(got.length, again.size()) << testing::PrintToString(bytes);
      } else {
        ASSERT_EQ(got.code, 0xFFFDu);
      }
    }
  };
  std::string bytes(3, '\0');
  for (int a = 0; a < 256; ++a) {
    bytes[0] = static_cast<char>(a);
    for (int b = 0; b < 256; ++b) {
      bytes[1] = static_cast<char>(b);
      check(bytes.substr(0, 2));
      for (int c = 0; c < 256; ++c) {
        bytes[2] = static_cast<char>(c);
        check(bytes);
      }
    }
  }
  std::string four(4, '\0');
  for (int a = 0xF0; a <= 0xF4; ++a)
    for (int b = 0x80; b <= 0xBF; ++b)
      for (int c = 0x80; c <= 0xBF; ++c)
        for (int d : {0x7F, 0x80, 0xBF, 0xC0}) {
          four = {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
          check(four);
        }
  // And the other way: every scalar value, written out, is read back whole.
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    std::string written;
    AppendCodePoint(written, code);
    const bool half = code >= 0xD800 && code <= 0xDFFF;
    const Utf8Char got = DecodeUtf8(written, half);
    ASSERT_TRUE(got.valid && got.code == code && got.length == written.size()) << static_cast<unsigned>(code);
    if (half) {
      ASSERT_FALSE(DecodeUtf8(written).valid) << static_cast<unsigned>(code);
    }
  }
}

}  // namespace
}  // namespace ravo
