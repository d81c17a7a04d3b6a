/*
 * Checks the string helpers that split text, cut pieces out between markers, tidy header blocks
 * and merge cookie lists, mostly through tables of input and exact result. The same rules come
 * back across the groups: an empty piece in the middle counts while one at the very end does not,
 * and a space is either the ASCII one or U+3000, not a tab. RemoveSpaces and MergeCookies change
 * the strings they are given, so their tests look at the arguments afterwards as well.
 */
#include "text/TextHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravo {
namespace {

// U+3000, the full-width space (GBK A1 A1).
const std::string kWide = "\xE3\x80\x80";

// Each separator closes a piece, and what follows the last one counts only if it is not empty:
// "a;" gives one piece, ";;" gives two empty ones. Empty text gives no piece, and an empty
// separator leaves the text whole.
TEST(SplitTextTest, FollowsTheSplittingRule) {
  struct Case {
    std::string text, separator;
    std::vector<std::string_view> pieces;
  } cases[] = {
      {"", ";", {}},
      {"a", ";", {"a"}},
      {"a;b", ";", {"a", "b"}},
      {"a;;b", ";", {"a", "", "b"}},
      {"a;", ";", {"a"}},
      {";a", ";", {"", "a"}},
      {";", ";", {""}},
      {";;", ";", {"", ""}},
      {"a; b; ", "; ", {"a", "b"}},
      {"x\r\n\r\ny", "\r\n", {"x", "", "y"}},
      {"京;豆", ";", {"京", "豆"}},
      {"ab", "", {"ab"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitText(c.text, c.separator), c.pieces) << "text: " << c.text;
  }
}

TEST(SpacesTest, OnlyAsciiAndFullWidthSpacesCount) {
  // Trimming from the right stops at the tab, so the tab stays, as does the space inside "a b".
  EXPECT_EQ(TrimSpaces(" " + kWide + "a b\t" + kWide + "  "), "a b\t");
  EXPECT_EQ(TrimSpaces("\tx\r\n"), "\tx\r\n");
  EXPECT_EQ(TrimSpaces(kWide + " " + kWide), "");

  std::string text = " a" + kWide + "b\tc 京 ";
  // Works in place and takes the inner spaces too, unlike TrimSpaces.
  RemoveSpaces(text);
  EXPECT_EQ(text, "ab\tc京");
}

TEST(TextBetweenTest, CutsBetweenFirstLeftAndNextRight) {
  struct Case {
    std::string text, left, right, expected;
  } cases[] = {
      // A ")" inside the JSON ends the cut there.
      {R"(jsonpUserinfo({"nick":"a(b)c"}))", "jsonpUserinfo(", ")", R"x({"nick":"a(b)x"},
      {R"(jsonpUserinfo({"nick":"x"}))", "jsonpUserinfo(", ")", R"({"nick":"x"})"},
      {R"(callback({"nick":"x"}))", "jsonpUserinfo(", ")", ""},
      {"jsonpUserinfo(no end", "jsonpUserinfo(", ")", ""},
      // The right marker is looked for only after the left one.
      {"b] [a]", "[", "]", "a"},
      {"[]", "[", "]", ""},
      {"<div class=\"big\">12</div>", "<div class=#引号big#引号>", "</div>", "12"},
      {R"("ticket" : "AAB-1" , x)", "ticket#引号 : #引号", "#引号", "AAB-1"},
      {"价格：５９元", "：", "元", "５９"},
      {"abc", "", "c", ""},
      {"", "a", "b", ""},
  };
  // In a marker, #引号 stands for a double quote, so class=#引号big#引号 matches class="big" in the
  // text. A missing marker or an empty left one gives "", the same result as an empty piece, so a
  // caller cannot tell them apart.
  for (const Case& c : cases) {
    EXPECT_EQ(TextBetween(c.text, c.left, c.right), c.expected)
        << c.text << " / " << c.left << " / " << c.right;
  }
}

TEST(AllTextsBetweenTest, CollectsEveryPieceAndStopsAtAMissingMarker) {
  // The third value has no closing quote, so it adds nothing.
  EXPECT_EQ(AllTextsBetween(R"(<a activity_id="11"> <a activity_id="22"> activity_id="3)",
                            "activity_id=\"", "\""),
            (std::vector<std::string>{"11", "22"}));
  // The empty list in the middle still yields a piece, which keeps the results in step with the
  // markers found.
  EXPECT_EQ(AllTextsBetween(R"(x "entityIdSet":[1,2] "entityIdSet":[] "entityIdSet":[3])",
                            "\"entityIdSet\":[", "]"),
            (std::vector<std::string>{"1,2", "", "3"}));
  // The next left marker is searched right after the previous one, also inside a piece.
  EXPECT_EQ(AllTextsBetween("[a[b]", "[", "]"), (std::vector<std::string>{"a[b", "b"}));
  EXPECT_TRUE(AllTextsBetween("[a", "[", "]").empty());
  EXPECT_TRUE(AllTextsBetween("", "[", "]").empty());
}

TEST(TextBeforeTest, CutsAtTheFirstMarker) {
  EXPECT_EQ(TextBefore("https://h/list?type=1&page=3&page=4", "&page="), "https://h/list?type=1");
  EXPECT_EQ(TextBefore("&page=1", "&page="), "");
  // Without the marker the result is empty, not the whole text; CookieName("flag") below does the
  // opposite.
  EXPECT_EQ(TextBefore("no marker", "&page="), "");
  EXPECT_EQ(TextBefore("Set-Cookie: a=1; path=/", ": "), "Set-Cookie");
}

TEST(HeaderLineTest, SplitsAtTheFirstColonAndTrims) {
  struct Case {
    std::string line, name, value;
  } cases[] = {
      {"Referer: https://h:8443/p?a=b:c", "Referer", "https://h:8443/p?a=b:c"},
      {"  User-Agent :  ua 1.0  ", "User-Agent", "ua 1.0"},
      {kWide + "X-A:" + kWide + "v" + kWide, "X-A", "v"},
      {"Accept:\t*/*", "Accept", "\t*/*"},
      {"Referer:", "Referer", ""},
      {"no colon here", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderName(c.line), c.name) << c.line;
    EXPECT_EQ(TextAfterColon(c.line), c.value) << c.line;
  }
}

TEST(CapitalizeFirstTest, TouchesOnlyALeadingAsciiLetter) {
  EXPECT_EQ(CapitalizeFirst("accept"), "Accept");
  EXPECT_EQ(CapitalizeFirst("ACCEPT"), "ACCEPT");
  EXPECT_EQ(CapitalizeFirst("1a"), "1a");
  // The first byte of é in UTF-8 is no ASCII letter, so the text must come back untouched.
  EXPECT_EQ(CapitalizeFirst("éa"), "éa");
  EXPECT_EQ(CapitalizeFirst(""), "");
}

TEST(NormalizeHeadersTest, RewritesTheBlock) {
  struct Case {
    std::string block, expected;
  } cases[] = {
      {"\r\nReferer: https://h/\r\nAccept: */*", "Referer: https://h/\r\nAccept: */*"},
      {"Referer: \r\nAccept: */*", "Referer: \r\nAccept: */*"},
      {"Cookie: a=1\r\nX-Note: a: b\r\nHost: h", "Cookie: a=1\r\nX-Note: \r\nHost: h"},
      // An empty trailing piece is not a piece: the value before it stays.
      {"X-Note: a: ", "X-Note: a"},
      {"content-type: text/html\r\nx-requested-with: XMLHttpRequest",
       "Content-Type: text/html\r\nX-Requested-With: XMLHttpRequest"},
      {"ACCEPT-LANGUAGE: zh-CN\r\nDNT: 1", "ACCEPT-LANGUAGE: zh-CN\r\nDNT: 1"},
      {"accept: text/html\r\nAccept: */*", "Accept: text/html\r\nAccept: */*"},
      {"Host:h\r\n\r\nbare line\r\nOrigin: https://h\r\n", "Origin: https://h"},
      {"a-: v\r\n-b: v\r\n1x-y: v", "A: v\r\n-B: v\r\n1x-Y: v"},
      {"Host:h\r\n\r\n", ""},
      {"", ""},
  };
  // A line needs ": " to stay, so "Host:h" and "bare line" are dropped. A second ": " empties the
  // value: "X-Note: a: b" becomes "X-Note: ". Each part of a name between hyphens gets a capital,
  // its other letters are left alone, and a trailing hyphen is lost, as in "a-" to "A". Lines with
  // the same name are both kept.
  for (const Case& c : cases) {
    EXPECT_EQ(NormalizeHeaders(c.block), c.expected) << c.block;
  }
}

TEST(RemoveDuplicatesTest, KeepsFirstOccurrences) {
  // Whole pieces are compared, so a=2 stays beside a=1, and the empty piece is kept once like any
  // other.
  EXPECT_EQ(RemoveDuplicates("a=1; b=2; a=1; ; ; a=2", "; "), "a=1; b=2; ; a=2");
  EXPECT_EQ(RemoveDuplicates("a; a; ", "; "), "a");
  EXPECT_EQ(RemoveDuplicates("", "; "), "");
}

TEST(CookieNameTest, IsTheTrimmedTextBeforeTheFirstEquals) {
  EXPECT_EQ(CookieName(" pt_key =a=b"), "pt_key");
  EXPECT_EQ(CookieName("flag"), "flag");
  // A pair without a name gives "", which must not be confused with a bare "flag", whose whole
  // text is its name.
  EXPECT_EQ(CookieName("=v"), "");
  EXPECT_EQ(CookieName(""), "");
}

TEST(MergeCookiesTest, MergesReceivedPairsIntoTheSession) {
  struct Case {
    std::string old, received, merged;
  } cases[] = {
      {"", "", ""},
      {"a=1", "a=deleted", ""},
      {"a=1; b=2", "a=deleted", "b=2"},
      {"a=1", "b=deleted", "a=1"},
      {" x=a b; y=c" + kWide + "d", "", "x=ab; y=cd"},
      {"a=1; b=2; c=3", "c=9;d=4", "c=9; d=4; a=1; b=2"},
      {"", "a=1;a=2", "a=1; a=2"},
      {"a=0", "a=1;a=2", "a=1; a=2"},
      {"", "a=1;a=1", "a=1"},
      {"a=1;;b=2", "", "a=1; ; b=2"},
      {"a=1;;b=2;;c=3", "", "a=1; ; b=2; c=3"},
      {"a=1;", "", "a=1"},
      {"flag; a=1", "flag", "flag; a=1"},
      {"a=1; b=deleted; c=3", "", "a=1; c=3"},
      {"a=1;;b=deleted", "", "a=1"},
      // An older pair is dropped when an older pair before it already has its name.
      {"a=1; a=2; b=3", "", "a=1; b=3"},
  };
  // Received pairs come first, then the older ones whose names were not received: "a=1; b=2; c=3"
  // with "c=9;d=4" gives "c=9; d=4; a=1; b=2". The value "deleted" removes a pair on either side.
  // Received pairs may share a name if their values differ, older ones may not; an empty piece
  // counts as an older pair with an empty name, so only the first survives.
  for (const Case& c : cases) {
    // MergeCookies writes to both arguments, so it gets copies and the table row stays fit for
    // comparison.
    std::string old = c.old;
    std::string received = c.received;
    EXPECT_EQ(MergeCookies(old, received), c.merged) << c.old << " + " << c.received;
    // The merged text is both returned and stored back in the first argument.
    EXPECT_EQ(old, c.merged);
    // No received text in the table holds a space, so none of them changes.
    EXPECT_EQ(received, c.received);
  }
}

TEST(MergeCookiesTest, ReceivedTextLosesItsSpaces) {
  std::string old = "a=1";
  std::string received = " b = 2 ;" + kWide + "c=3";
  EXPECT_EQ(MergeCookies(old, received), "b=2; c=3; a=1");
  // Only the spaces go from the received text; its ";" separators are not rewritten as "; ", which
  // the merged text uses.
  EXPECT_EQ(received, "b=2;c=3");
}

TEST(MergeCookiesTest, KeepsEveryPairOfALongSession) {
  std::string old;
  std::string expected = "k0=new";
  for (int i = 0; i < 3000; ++i) {
    std::string pair = "k" + std::to_string(i) + "=v" + std::to_string(i);
    old += (i ? "; " : "") + pair;
    // The old k0 is left out because the received k0=new replaces it at the front. Names such as
    // k1 and k10 share a beginning, so a merge that compared less than the whole name would lose
    // pairs here.
    if (i != 0) expected += "; " + pair;
  }
  std::string received = "k0=new";
  EXPECT_EQ(MergeCookies(old, received), expected);
}

}  // namespace
}  // namespace ravo
