#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <chrono>
#include <random>
#include <string>

#include "text/Encoding.h"
#include "text/Gbk.h"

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

// What iconv itself makes of the bytes, with one byte replaced by U+FFFD wherever it stops.
std::string IconvGb18030(const std::string& in) {
  iconv_t cd = iconv_open("UTF-8", "GB18030");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out;
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char buffer[4096];
    char* dst = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &src, &left, &dst, &room);
    const int error = errno;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1) && error != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++src;
      --left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

std::string Bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

// Long texts are decoded by a table of the two-byte codes; it must give what iconv gives, byte for
// byte, for every code and for every way a sequence can be broken.
TEST(Gbk, LongTextsDecodeAsIconvDoes) {
  std::string every;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail)
      if (trail != 0x7F) every += Bytes({lead, trail});
  // Every four-byte code of the Basic Multilingual Plane, some of which iconv refuses.
  for (int a = 0x81; a <= 0x84; ++a)
    for (int b = 0x30; b <= 0x39; ++b)
      for (int c = 0x81; c <= 0xFE; ++c)
        for (int d = 0x30; d <= 0x39; ++d) every += Bytes({a, b, c, d});
  // Around the gap above the plane and the end of the planes above it.
  for (int c = 0x81; c <= 0xFE; ++c)
    for (int d = 0x30; d <= 0x39; ++d) every += Bytes({0x84, 0x31, c, d}) + Bytes({0x90, 0x30, c, d}) +
                                                Bytes({0x8F, 0x39, c, d}) + Bytes({0xE3, 0x32, c, d}) +
                                                Bytes({0xFE, 0x39, c, d});
  EXPECT_EQ(GbkToUtf8(every), IconvGb18030(every));

  const std::string broken[] = {
      Bytes({0x80}), Bytes({0xFF}), Bytes({0x81}), Bytes({0x81, 0x7F}), Bytes({0x81, 0x20}),
      Bytes({0x81, 0x30}), Bytes({0x81, 0x30, 0x81}), Bytes({0x81, 0x30, 0x20, 0x30}), Bytes({0x81, 0x30, 0x81, 0x20}),
      Bytes({0xB5, 0xC7}), "plain ascii",
  };
  // Each broken form between valid text, and each cut off at the very end.
  std::string mixed;
  for (int round = 0; mixed.size() < 64 * 1024; ++round)
    for (const std::string& piece : broken) mixed += piece + (round % 2 ? "\xB5\xC7" : "x");
  for (const std::string& piece : broken) {
    SCOPED_TRACE(testing::PrintToString(piece));
    EXPECT_EQ(GbkToUtf8(mixed + piece), IconvGb18030(mixed + piece));
  }

  std::mt19937 random(18030);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string soup;
  while (soup.size() < 256 * 1024) soup += static_cast<char>(byte(random));
  EXPECT_EQ(GbkToUtf8(soup), IconvGb18030(soup));
}

// Invalid bytes once cost a copy of the rest of the text each; megabytes of them took hours.
TEST(Gbk, InvalidBytesTakeLinearTime) {
  const std::string invalid(8u << 20, '\x80');
  const auto start = std::chrono::steady_clock::now();
  const std::string text = GbkToUtf8(invalid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(text.size(), invalid.size() * 3);
  EXPECT_EQ(text.substr(text.size() - 3), "\xEF\xBF\xBD");
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
}  // namespace ravo
