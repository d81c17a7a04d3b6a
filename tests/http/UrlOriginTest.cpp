#include <gtest/gtest.h>

#include "data/TextNumber.h"
#include "http/HttpTransport.h"

namespace ravo {
namespace {

TEST(TextNumber, LeadingDigitsWithSignAndBlanks) {
  struct Case {
    const char* text;
    int64_t value;
  };
  const Case cases[] = {{"42", 42},   {"  -7x", -7},         {"+3", 3},  {"abc", 0},
                        {"", 0},      {"1 000", 1},          {"- 5", 0}, {"99999999999999999999999", INT64_MAX},
                        {"0012", 12}, {"1550000000000", 1550000000000}};
  for (const Case& c : cases) EXPECT_EQ(TextToInt(c.text), c.value) << c.text;
}

// The transport keeps each thread's last answer; asked in any order, every URL still gets its own.
TEST(UrlOrigin, EachUrlGetsItsOwnOriginInWhateverOrderAsked) {
  struct Case {
    const char* url;
    std::optional<UrlOrigin> origin;
  };
  const Case cases[] = {
      {"https://Api.Example.COM/a?b", UrlOrigin{"https", "api.example.com", 443}},
      {"https://api.example.com.evil.test/a?b", UrlOrigin{"https", "api.example.com.evil.test", 443}},
      {"http://h.test:8080/x", UrlOrigin{"http", "h.test", 8080}},
      {"h.test/x", UrlOrigin{"http", "h.test", 80}},
      {"http://h.test:8080/jingdong/get.php", UrlOrigin{"http", "h.test", 8080}},
      {"http://h.test", UrlOrigin{"http", "h.test", 80}},
      {"HTTP://UP.test/Path", UrlOrigin{"http", "up.test", 80}},
      {"https://h.test:8443", UrlOrigin{"https", "h.test", 8443}},
      {"ftp://h.test/x", std::nullopt},
      {"https://", std::nullopt},
  };
  for (int order : {0, 1}) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[order == 0 ? i : std::size(cases) - 1 - i];
      SCOPED_TRACE(c.url);
      EXPECT_EQ(OriginOf(c.url), c.origin);
      EXPECT_EQ(OriginOf(c.url), c.origin);
    }
  }
}

// The path and query come from the same reading as the origin: what a check passes is what is asked.
TEST(UrlOrigin, APathAndQueryAreReadAsTheyGoOnTheWire) {
  struct Case {
    const char* url;
    const char* path;
    std::optional<std::string> query;
  };
  const Case cases[] = {
      {"https://h.test/a/b.jpg?x=1&y=2", "/a/b.jpg", "x=1&y=2"},
      {"https://h.test", "/", std::nullopt},
      {"https://h.test/n1/../jfs/a.jpg", "/jfs/a.jpg", std::nullopt},  // dot segments go before sending
      {"https://h.test/a.jpg#part", "/a.jpg", std::nullopt},           // a fragment is never sent
      {"https://a.test@h.test/a.jpg?q", "/a.jpg", "q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const std::optional<UrlParts> parts = ParseUrl(c.url);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->origin, OriginOf(c.url));
    EXPECT_EQ(parts->path, c.path);
    EXPECT_EQ(parts->query, c.query);
  }
  EXPECT_FALSE(ParseUrl("ftp://h.test/a.jpg").has_value());
  EXPECT_FALSE(ParseUrl("https://").has_value());
}

}  // namespace
}  // namespace ravo
