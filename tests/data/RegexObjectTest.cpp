/*
 * Exercises the regular expression wrapper through its public calls. Each test hands a pattern and
 * a subject to Create in one step; the counts, texts and replacements read afterwards refer to the
 * latest Create on that object. Matches and groups are numbered from 1, while reported positions
 * are byte offsets from 0. The optional switches of Create follow in a fixed order:
 * case-sensitive, multi-line, global, quote marker. Tables of patterns and results pin down the
 * syntax and the replacement rules.
 */
#include "data/RegexObject.h"

#include <gtest/gtest.h>

#include <string>

namespace ravo {
namespace {

TEST(RegexObjectTest, LetterCaseIsIgnoredUnlessAskedFor) {
  RegexObject regex;
  EXPECT_TRUE(regex.Create("CHARSET=([A-Z]+)", "charset=GBK Charset=utf"));
  EXPECT_EQ(regex.MatchCount(), 2);
  // The class [A-Z] ignores case as well, otherwise the lower-case "utf" could not be captured.
  EXPECT_EQ(regex.SubMatchText(2, 1), "utf");
  // Create still returns true although nothing matches: its result tells whether the pattern was
  // accepted, and MatchCount whether something was found.
  EXPECT_TRUE(regex.Create("CHARSET=([A-Z]+)", "charset=GBK Charset=utf", true));
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_TRUE(regex.Create("é", "CAFÉ"));  // not only ASCII
  EXPECT_EQ(regex.MatchText(1), "É");
}

TEST(RegexObjectTest, BlankLinesAreRemoved) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("\\n\\s*\\r", "x\r\n  \r\ny"));
  // The match runs from the first LF through the second CR. The CR before it and the LF after it
  // stay and join into a single line break.
  EXPECT_EQ(regex.Replace(""), "x\r\ny");
}

TEST(RegexObjectTest, CharsetPatternStaysOnOneLine) {
  const std::string page =
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<META http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">\n"
      "<meta charset=\"utf-8\">";
  RegexObject regex;
  ASSERT_TRUE(regex.Create("<meta.+?charset=[^\\w]?([-\\w]+)", page));
  // Were the dot to cross the line feed, the first match would begin at the viewport tag.
  EXPECT_EQ(regex.MatchText(1).rfind("<META", 0), 0u) << regex.MatchText(1);
  EXPECT_EQ(regex.SubMatchText(1, 1), "gb2312");
  // [^\w]? takes the quote in front of utf-8, so that the group holds the bare name; before gb2312
  // there is no quote and it takes nothing.
  EXPECT_EQ(regex.SubMatchText(2, 1), "utf-8");
  // Counts the groups of the pattern, not the matches: two matches here, but one group.
  EXPECT_EQ(regex.SubMatchCount(), 1);
}

TEST(RegexObjectTest, NumbersOutsideTheMatchesGiveEmptyTexts) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("index-(\\d+)(x)?\\.html", "mall.jd.com/index-1000001.html"));
  ASSERT_EQ(regex.MatchCount(), 1);
  EXPECT_EQ(regex.SubMatchText(1, 1), "1000001");
  // Starts at a value that is neither -1 nor a real result, so the -1 below must have been written
  // by the call.
  std::ptrdiff_t position = 7;
  EXPECT_EQ(regex.SubMatchText(2, 1, &position), "");
  EXPECT_EQ(position, -1);
  EXPECT_EQ(regex.SubMatchText(1, 2, &position), "");  // a group that took no part
  EXPECT_EQ(position, -1);
  EXPECT_EQ(regex.SubMatchText(1, 3), "");
  // Group 0 is not a way to get the whole match; MatchText gives that.
  EXPECT_EQ(regex.SubMatchText(1, 0), "");
  EXPECT_EQ(regex.MatchText(0), "");
  EXPECT_EQ(regex.MatchText(2), "");
  EXPECT_EQ(regex.MatchText(1, &position), "index-1000001.html");
  // "mall.jd.com/" fills bytes 0 to 11, so the match starts at 12, and its group six bytes later,
  // after "index-", at 18.
  EXPECT_EQ(position, 12);
  EXPECT_EQ(regex.SubMatchText(1, 1, &position), "1000001");
  EXPECT_EQ(position, 18);
}

TEST(RegexObjectTest, QuoteSwitchTurnsMarkerIntoDoubleQuote) {
  RegexObject regex;
  // The last switch replaces the marker before the pattern is used, and PatternText then shows the
  // pattern with real quotes.
  ASSERT_TRUE(regex.Create("href=#引号(.*?)#引号", "<a href=\"x.html\">", false, true, true, true));
  EXPECT_EQ(regex.PatternText(), "href=\"(.*?)\"");
  EXPECT_EQ(regex.SubMatchText(1, 1), "x.html");
  // With the switch left off the marker is plain text. Had it become a quote, the two quotes
  // around b would have given two matches.
  ASSERT_TRUE(regex.Create("#引号", "a \"b\" #引号"));
  EXPECT_EQ(regex.MatchCount(), 1);
  EXPECT_EQ(regex.PatternText(), "#引号");
}

TEST(RegexObjectTest, RejectedPatternLeavesNothing) {
  RegexObject regex;
  EXPECT_EQ(regex.PatternText(), "");
  ASSERT_TRUE(regex.Create("a", "a"));
  // A rejected pattern still replaces the pattern text, but the match of the earlier "a" is gone
  // and Replace gives an empty text, not the subject.
  EXPECT_FALSE(regex.Create("(unclosed", "(unclosed"));
  EXPECT_EQ(regex.PatternText(), "(unclosed");
  EXPECT_EQ(regex.MatchCount(), 0);
  EXPECT_EQ(regex.SubMatchCount(), 0);
  EXPECT_EQ(regex.MatchText(1), "");
  EXPECT_EQ(regex.Replace("x"), "");
}

TEST(RegexObjectTest, ReplacementTextExpandsLikeJavaScript) {
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
    const char* expected;
  };
  // A number is read as two digits only if that group exists. With two groups, $10 is group 1
  // followed by "0", giving John0, while $3 and $0 name no group and stay as written. With eleven
  // groups, $11 is "k" but $12 is group 1 followed by "2", giving a2.
  const Case cases[] = {
      {"(\\w+)\\s(\\w+)", "John Smith", "$2, $1", "Smith, John"},
      {"(\\w+)\\s(\\w+)", "John Smith", "[$&] $$ $", "[John Smith] $ $"},
      {"(\\w+)\\s(\\w+)", "John Smith", "$3|$0|$10|$01", "$3|$0|John0|John"},
      {"b", "abc", "[$`|$']", "a[a|c]c"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "abcdefghijk", "$11-$1-$12", "k-a-a2"},
      {"(a)|(b)", "ab", "[$1$2]", "[a][b]"},
      {"x*", "abc", "-", "-a-b-c-"},
      {"", "中文", "|", "|中|文|"},  // empty matches step over whole characters
      {"o", "foo", "0", "f00"},
  };
  for (const Case& c : cases) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create(c.pattern, c.subject)) << c.pattern;
    EXPECT_EQ(regex.Replace(c.replacement), c.expected) << c.pattern << " / " << c.replacement;
  }
}

TEST(RegexObjectTest, GlobalSwitchOffTakesTheFirstMatchOnly) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("o", "foo", false, true, false));
  EXPECT_EQ(regex.MatchCount(), 1);
  // Replace keeps to the same switch as the search: the second "o" stays.
  EXPECT_EQ(regex.Replace("0"), "f0o");
}

TEST(RegexObjectTest, SyntaxFollowsVbscriptRules) {
  struct Case {
    const char* pattern;
    const char* subject;
    bool multiLine;
    int count;
  };
  // "a*?" takes nothing at offsets 0, 1 and 2 of "aa", hence three matches. "<.+?>" stops at the
  // nearest ">"; a greedy form would join both tags into one match.
  const Case cases[] = {
      {"a.b", "a\rb", true, 1},  // a dot takes CR ...
      {"a.b", "a\nb", true, 0},  // ... but never LF
      {"^b$", "a\nb\nc", true, 1},
      {"^b$", "a\nb\nc", false, 0},
      {"a$", "a\n", false, 0},  // $ without multi-line is the very end, not before a last LF
      {"a$", "a\n", true, 1},
      {"a\\s+b", "a\r\n\t b", true, 1},
      {"\\u4e2d\\x41", "中A", true, 1},
      {"<.+?>", "<a><b>", true, 2},
      {"a*?", "aa", true, 3},  // lazy, and empty matches advance one character
  };
  for (const Case& c : cases) {
    RegexObject regex;
    ASSERT_TRUE(regex.Create(c.pattern, c.subject, false, c.multiLine)) << c.pattern;
    EXPECT_EQ(regex.MatchCount(), c.count) << c.pattern;
  }
}

TEST(RegexObjectTest, SubjectWithInvalidUtf8IsSearchedAroundTheBadBytes) {
  // The literal is split because \xFF would otherwise read the following "cd" as more hex digits.
  // The final \xC3 starts a two-byte character that never ends.
  const std::string subject = "ab\xFF" "cd\xC3";
  RegexObject regex;
  ASSERT_TRUE(regex.Create("\\w+", subject));
  ASSERT_EQ(regex.MatchCount(), 2);
  EXPECT_EQ(regex.MatchText(2), "cd");
  // Bytes that are not UTF-8 are copied to the result unchanged.
  EXPECT_EQ(regex.Replace("<$&>"), "<ab>\xFF<cd>\xC3");
  ASSERT_TRUE(regex.Create("", subject));
  // An empty match steps over a bad byte as over one character: six steps, seven bars.
  EXPECT_EQ(regex.Replace("|"), "|a|b|\xFF|c|d|\xC3|");
}

TEST(RegexObjectTest, CopyKeepsItsOwnMatches) {
  RegexObject original;
  ASSERT_TRUE(original.Create("(\\d)", "a1b2"));
  RegexObject copy = original;
  ASSERT_TRUE(original.Create("x", "y"));
  EXPECT_EQ(original.MatchCount(), 0);
  EXPECT_EQ(copy.MatchCount(), 2);
  EXPECT_EQ(copy.SubMatchText(2, 1), "2");
  // Replace needs the subject too, so the copy must still have "a1b2" after the original moved on
  // to "y".
  EXPECT_EQ(copy.Replace("#"), "a#b#");
  EXPECT_EQ(copy.PatternText(), "(\\d)");
}

// The shop-list pattern on a list page as users import it: links in either letter case, on one
// line with text around them; a link right after ">" is the page's own.
TEST(RegexObjectTest, ShopListPatternFindsEveryShopLinkOfAPage) {
  std::string page = "<p>店铺列表</p>\n";
  std::string expectedIds;
  for (int i = 0; i < 300; ++i) {
    const std::string id = std::to_string(1000000 + i * 7);
    // The pattern's [^>] has to consume one character before "http", which is why a space stands
    // before each link.
    page += " HTTPS://mall.JD.com/index-" + id + ".html 领京豆 http://mall.jd.com/shopSign-" + id + ".html\r\n";
    expectedIds += id + ",";
  }
  page += "<a>https://mall.jd.com/index-1.html</a>";
  RegexObject regex;
  // Valid UTF-8 throughout, and with one bad byte at the very end, which the first search meets.
  for (const std::string& subject : {page, page + "\xFF"}) {
    ASSERT_TRUE(regex.Create("[^>]http[s]?:\\/\\/mall\\.jd\\.com\\/index-([0-9]+)\\.html", subject));
    std::string ids;
    // Matches are numbered from 1, so the loop includes MatchCount itself.
    for (int m = 1; m <= regex.MatchCount(); ++m) ids += regex.SubMatchText(m, 1) + ",";
    EXPECT_EQ(ids, expectedIds);
  }
  ASSERT_TRUE(regex.Create("[^>]http[s]?:\\/\\/mall\\.jd\\.com\\/shopSign-([0-9]+)\\.html", page));
  EXPECT_EQ(regex.MatchCount(), 300);
  std::ptrdiff_t at = 0;
  // The last id is 1000000 + 299 * 7 = 1002093. Its position counts bytes, so substr finds it
  // despite the three-byte characters before it.
  EXPECT_EQ(regex.SubMatchText(300, 1, &at), "1002093");
  EXPECT_EQ(page.substr(static_cast<std::size_t>(at), 7), "1002093");
}

}  // namespace
}  // namespace ravo
