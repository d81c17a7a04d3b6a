/*
 * Drives JsonDoc through its public calls and checks the text, counts and types that come back.
 * Text goes in through Parse or the write calls, values come out by a path such as
 * data[1].skuName, and ToText shows the whole document after a series of changes. Tables of rows
 * cover reading and parsing; the longer tests change one document step by step, so their lines
 * depend on the order they stand in. Several tests fix what a failed call leaves behind, since a
 * failed Parse empties the document while a refused write leaves it as it was.
 */
#include "data/JsonDoc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace ravo {
namespace {

// One row of the two GetText tables: json is parsed, path is read from it, and text is the result
// wanted. An empty path means the root.
struct TextCase {
  const char* json;
  const char* path;
  const char* text;
};

// Numbers read as text keep 13 significant digits: 1550000000000 fits and prints whole, while
// 12345678901234 has 14 and becomes 1.234567890123e+13. Arrays join their elements with commas,
// flattening inner arrays and leaving null empty. A malformed path such as a..b or a[x] reads as
// empty, just like a missing member, so an empty result does not tell the two apart.
TEST(JsonDocTest, GetTextReadsEachKindByPath) {
  const TextCase cases[] = {
      {R"({"version":"2.5","data":"x"})", "version", "2.5"},
      {R"({"version":"2.5","data":"x"})", "data", "x"},
      {R"({"totalpage":3})", "totalpage", "3"},
      {R"({"t":1550000000000})", "t", "1550000000000"},
      {R"({"n":12345678901234})", "n", "1.234567890123e+13"},
      {R"({"n":123456789012345678})", "n", "1.234567890123e+17"},
      {R"({"f":0.25})", "f", "0.25"},
      {R"({"f":-1.5})", "f", "-1.5"},
      {R"({"f":1.0})", "f", "1"},
      {R"({"f":1e21})", "f", "1e+21"},
      {R"({"b":true,"c":false})", "b", "true"},
      {R"({"b":true,"c":false})", "c", "false"},
      {R"({"x":1})", "a.b", ""},
      {R"({"a":null})", "a", ""},
      {R"({"giftList":[]})", "giftList", ""},
      {R"({"giftList":[{"a":1}]})", "giftList", "[object Object]"},
      {R"({"o":{}})", "o", "[object Object]"},
      {R"({"a":[1,"x",null,[2,3],true]})", "a", "1,x,,2,3,true"},
      {R"({"data":[{"skuName":"A"},{"skuName":"B"}]})", "data[1].skuName", "B"},
      {R"({"data":[{"skuName":"A"},{"skuName":"B"}]})", "data[2].skuName", ""},
      {R"([{"title":"x"},{"title":"y"}])", "[1].title", "y"},
      {R"({"data":{"shopInfo":{"shopId":77}}})", "data.shopInfo.shopId", "77"},
      {R"({"a":[[0,[5,6]]]})", "a[0][1][1]", "6"},
      {R"({"s":"\u4eac\u8c46\u30101\u3011"})", "s", "京豆【1】"},
      {R"("plain")", "", "plain"},
      {R"({"3":"three"})", "[3]", "three"},
      {R"({"3":"three"})", "[03]", "three"},
      {R"({"s":"abc"})", "s[0]", ""},
      {R"({"s":"abc"})", "s.length", ""},
      {R"([1,2])", "length", ""},
      {R"({"a":{"b":1}})", "a.", ""},
      {R"({"a":{"b":1}})", ".a", ""},
      {R"({"a":{"b":1}})", "a..b", ""},
      {R"({"a":[1]})", "a[", ""},
      {R"({"a":[1]})", "a[]", ""},
      {R"({"a":[1]})", "a[x]", ""},
      {R"({"a":[1]})", "a[0]x", ""},
      {R"({"a":[1]})", "a[99999999999999999999999]", ""},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    // ASSERT leaves the whole test at the first row that does not parse, since reading from a
    // failed document would only yield misleading empties.
    ASSERT_TRUE(doc.Parse(c.json)) << c.json;
    EXPECT_EQ(doc.GetText(c.path), c.text) << c.json << " at " << c.path;
  }
}

TEST(JsonDocTest, GetTextAsJsonIsCompactAndKeepsMemberOrder) {
  const TextCase cases[] = {
      {R"({"a":[1,"x"]})", "a", R"([1,"x"])"},
      {R"({"z":1, "a":{"q" : [ ]}, "m":2})", "", R"({"z":1,"a":{"q":[]},"m":2})"},
      {R"({"a":"q\"\\\n\u0001/"})", "a", R"("q\"\\\n\u0001/")"},
      {R"({"a":"\u4eac"})", "a", "\"京\""},
      {R"({"a":1.0,"b":0.1,"c":-0})", "", R"({"a":1,"b":0.1,"c":0})"},
      {R"({"a":null})", "a", "null"},
      {R"({"a":1})", "b", ""},
      {R"({"a":{"b":true}})", "a", R"({"b":true})"},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(c.json)) << c.json;
    EXPECT_EQ(doc.GetText(c.path, true), c.text) << c.json << " at " << c.path;
    // GetJson must give the same text as GetText with its flag set, so a change to one has to be
    // carried to the other.
    EXPECT_EQ(doc.GetJson(c.path), c.text) << c.json << " at " << c.path;
  }
}

// A false result does not prove bad syntax: null is well formed and still refused. Surrounding
// white space and a leading byte order mark are skipped, but anything else after the value fails,
// as do expressions, calls and bare words used as values.
TEST(JsonDocTest, ParseTellsWhetherTheTextIsOneLiteralWithANonNullValue) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {
      {"", false},
      {"   ", false},
      {"null", false},
      {"0", true},
      {R"("")", true},
      {"false", true},
      {"{}", true},
      {"[]", true},
      {" \r\n\t{\"a\":1} \n", true},
      {"\xEF\xBB\xBF{\"a\":1}", true},
      {R"({"a":1} x)", false},
      {R"({"a":1}})", false},
      {R"({"a":1},)", false},
      {"[1,2", false},
      {R"({"a":)", false},
      {R"("open)", false},
      {"'line\nbreak'", false},
      {"[1,,2]", false},
      {"[,]", false},
      {"{,}", false},
      {"{a:1,,}", false},
      {"01", false},
      {"-", false},
      {".", false},
      {"1e", false},
      {"0x", false},
      {"+1", false},
      {"tru", false},
      {"nulls", false},
      {"undefined", false},
      {"NaN", false},
      {"Infinity", false},
      {"alert(1)", false},
      {"1+1", false},
      {"function(){return 1}", false},
      {"(function(){})()", false},
      {"{a:b}", false},
      {"{a:1} /* open", false},
      {"'\\1'", false},
      {"'\\x4'", false},
      {"'\\u12'", false},
      {"'\\u{110000}'", false},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    EXPECT_EQ(doc.Parse(c.text), c.ok) << c.text;
  }
}

// The document is filled first so that the failing Parse has something to lose: old members must
// not survive it. The result also differs from a fresh document, which writes itself as {} rather
// than null.
TEST(JsonDocTest, FailedParseLeavesANullDocumentThatReadsEmpty) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(R"({"a":"x","list":[1,2]})"));
  EXPECT_FALSE(doc.Parse(R"({"a":"x","list":[1,2]} trailing)"));
  EXPECT_EQ(doc.GetText("a"), "");
  EXPECT_EQ(doc.GetText(""), "");
  EXPECT_EQ(doc.Count(), 0);
  EXPECT_EQ(doc.Count("list"), 0);
  EXPECT_EQ(doc.GetNumber("list[0]"), 0);
  EXPECT_EQ(doc.TypeOf(), JsonDoc::kAbsent);
  // Even the root counts as not existing here, because a null value is reported as absent.
  EXPECT_FALSE(doc.Exists(""));
  EXPECT_EQ(doc.ToText(), "null");
}

// Accepts more than strict JSON: bare and numeric names, single quotes, comments, trailing commas,
// hex numbers, and no-break and ideographic spaces. An unknown escape such as \q gives the letter
// itself, and a backslash before a line break joins the lines, so cont reads ab.
TEST(JsonDocTest, ReadsScriptObjectLiteralData) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(
      "// shop list\n"
      "{id:'1', shopid : \"2\", $n_1: [1, 'it\\'s', \"say \\\"hi\\\"\",], /* note */ 中文: 3,\n"
      " 42: 'n', 'x\\x41\\u{1F600}\\v\\q': .5, h: 0x1F, neg: -0x10, t: 5., e: 2E+3,\n"
      " cont: 'a\\\nb', 'dq': \"it's\",\xE3\x80\x80sp:\xC2\xA0true,}"));
  // The name 42 stays behind the members written before it; a script engine would list such
  // integer names first.
  EXPECT_EQ(doc.ToText(),
            R"({"id":"1","shopid":"2","$n_1":[1,"it's","say \"hi\""],"中文":3,"42":"n",)"
            R"("xA😀\u000bq":0.5,"h":31,"neg":-16,"t":5,"e":2000,"cont":"ab","dq":"it's","sp":true})");
}

TEST(JsonDocTest, UnicodeEscapesBecomeUtf8) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(R"(["\ud83d\ude00", "\ud800x", "\udc00", "\u0041\u00e9\u4eac"])"));
  // The two halves d83d and de00 combine into the single character U+1F600. A half without its
  // partner becomes U+FFFD, and the x after it is kept.
  EXPECT_EQ(doc.GetElementText(0), "😀");
  EXPECT_EQ(doc.GetElementText(1), "\xEF\xBF\xBDx");
  EXPECT_EQ(doc.GetElementText(2), "\xEF\xBF\xBD");
  EXPECT_EQ(doc.GetElementText(3), "Aé京");
}

TEST(JsonDocTest, TextIsKeptWellFormedUtf8) {
  // Stray continuation, overlong form, surrogate half, cut-off sequence: each bad byte becomes
  // U+FFFD, in strings read and in strings and names written.
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse("{\"a\xFF\":\"x\x80y\xC0\xAFz\xED\xA0\x80\", '\xE4\xBA': '\\\xE4\xBA\xAC\xE4\xBA'}"));
  const std::string bad = "\xEF\xBF\xBD";
  // Traced by bytes: 80 gives one replacement, C0 AF two, and ED A0 80 three, because a bad
  // sequence is replaced byte by byte and not as a unit.
  EXPECT_EQ(doc.GetText("a" + bad), "x" + bad + "y" + bad + bad + "z" + bad + bad + bad);
  // The name was the cut-off pair E4 BA, so it is found under two replacements. The backslash in
  // the value applies to the whole three-byte character after it, not to its first byte.
  EXPECT_EQ(doc.GetText(bad + bad), "\xE4\xBA\xAC" + bad + bad);
  doc.SetText("w\xFE", "v\xFF");
  // SetText mends the name as well as the value, so the member must be looked up by its mended
  // name.
  EXPECT_EQ(doc.GetText("w" + bad), "v" + bad);
  // Outside quotes a bad byte is not replaced but fails the parse, while a well-formed character
  // is a valid bare name.
  EXPECT_FALSE(doc.Parse("{a\xFF:1}"));
  EXPECT_TRUE(doc.Parse("{\xE4\xBA\xAC:1}"));
}

TEST(JsonDocTest, NumbersBeyondTheDoubleRangeBehaveAsInAScript) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse("[1e400, -1e400, 1e-400, 0.00000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000000000000000000"
                        "00000000000000000000000000000000000000000000000000000000000000000001, "
                        "12345678901234567890]"));
  // Infinity has no JSON form and is written as null, though GetText still shows inf. The last
  // number also shows the two precisions: 17 significant digits here, 13 in GetText.
  EXPECT_EQ(doc.ToText(), "[null,null,0,0,1.2345678901234567e+19]");
  EXPECT_EQ(doc.GetText("[0]"), "inf");
  EXPECT_EQ(doc.GetText("[1]"), "-inf");
  EXPECT_EQ(doc.GetText("[4]"), "1.234567890123e+19");
}

TEST(JsonDocTest, LaterDuplicateNameReplacesTheValueInTheFirstPlace) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(R"({"a":1,"b":2,"a":3})"));
  // The repeated name takes the new value 3 but keeps its place ahead of b.
  EXPECT_EQ(doc.ToText(), R"({"a":3,"b":2})");

  // Large objects find duplicates another way; the outcome must be the same.
  std::string text = "{";
  for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // One repeat falls in the middle of the 40 members and one on the last of them. Neither may add
  // a member, so the count stays 40 and names[5] is still k5.
  text += "\"k5\":\"again\",\"k39\":\"last\"}";
  ASSERT_TRUE(doc.Parse(text));
  EXPECT_EQ(doc.Count(), 40);
  EXPECT_EQ(doc.GetText("k5"), "again");
  EXPECT_EQ(doc.GetText("k39"), "last");
  std::vector<std::string> names;
  ASSERT_EQ(doc.MemberNames(names), 40);
  EXPECT_EQ(names[5], "k5");
  EXPECT_EQ(names[39], "k39");
}

// An object of `members` members named k0, k1, ... (or by another letter) whose values are the
// prefix and the index.
std::string LargeObject(int members, const std::string& prefix, char name = 'k') {
  // With 2 members and prefix a this yields {"k0":"a0","k1":"a1"}; the comma goes before each
  // member but the first. Nothing is escaped, so the prefix and letter must not contain quotes or
  // backslashes.
  std::string text = "{";
  for (int i = 0; i < members; ++i)
    text += std::string(i ? ",\"" : "\"") + name + std::to_string(i) + "\":\"" + prefix + std::to_string(i) + "\"";
  return text + "}";
}

// Large objects are read through an index of their members; every write must leave what a read
// finds exactly what a member-by-member search would find.
TEST(JsonDocTest, ReadsOfLargeObjectsFollowEveryWrite) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse("{\"data\":" + LargeObject(100, "a") + ",\"list\":[" + LargeObject(50, "x") + "," +
                        LargeObject(50, "y") + "]}"));
  // Reading before the first write matters: an index made for these reads has to follow the
  // changes below instead of being built after them.
  EXPECT_EQ(doc.GetText("data.k99"), "a99");
  EXPECT_EQ(doc.GetText("list[1].k7"), "y7");

  // A member added at the end, and an existing one changed in place.
  doc.SetText("data.added", "new");
  doc.SetText("data.k3", "changed");
  EXPECT_EQ(doc.GetText("data.added"), "new");
  EXPECT_EQ(doc.GetText("data.k3"), "changed");
  // 100 members plus the added one; changing k3 must not count as another.
  EXPECT_EQ(doc.Count("data"), 101);
  for (int i = 0; i < 200; ++i) doc.SetNumber("data.n" + std::to_string(i), i);  // the index grows
  EXPECT_EQ(doc.GetText("data.n199"), "199");
  EXPECT_EQ(doc.GetText("data.k99"), "a99");

  // The object replaced by another with other names, which may take the freed memory.
  doc.SetNumber("data", 0);
  doc.SetJson("data", LargeObject(100, "b", 'j'));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(doc.GetText("data.j" + std::to_string(i)), "b" + std::to_string(i));
  // An answer here would come from the replaced object, whose names began with k.
  EXPECT_EQ(doc.GetText("data.k99"), "");

  // The first element removed: the second moves into its place.
  doc.RemoveElement("list[0]");
  EXPECT_EQ(doc.GetText("list[0].k7"), "y7");
  doc.Append(LargeObject(60, "z"), "list", true);
  // Removal left one element, so the appended object lands at index 1. The flag on Append makes it
  // parse the text instead of storing it as a string.
  EXPECT_EQ(doc.GetText("list[1].k59"), "z59");

  // A copy shares the document and what speeds up reading it.
  JsonDoc copy = doc;
  copy.SetJson("list[1]", LargeObject(30, "w"));
  // Written through the copy and read through the original; further down the direction is
  // reversed. The new object stops at k29, so k59 must be gone.
  EXPECT_EQ(doc.GetText("list[1].k29"), "w29");
  EXPECT_EQ(doc.GetText("list[1].k59"), "");
  doc.SetRoot(LargeObject(20, "r"), true);
  EXPECT_EQ(copy.GetText("k19"), "r19");
  EXPECT_EQ(copy.GetText("data.k1"), "");
}

// A reply whose record array comes after tens of thousands of other members: each record read by
// path once searched them all, so the loop took the array's length times the object's size.
TEST(JsonDocTest, RecordLoopsTakeLinearTime) {
  // Other names as long as the one looked for, so that each comparison reads them.
  std::string text = "{";
  // The numbers run from 1000000 to 1099999, always seven digits, so each name is eight characters
  // long like giftList.
  for (int i = 0; i < 100000; ++i) text += "\"g" + std::to_string(1000000 + i) + "\":0,";
  text += "\"giftList\":[";
  for (int i = 0; i < 30000; ++i) text += std::string(i ? "," : "") + R"({"prizeType":"4","discount":")" +
                                          std::to_string(i) + R"(","quota":"1"})";
  text += "]}";
  // The clock starts once the text is built, so the time covers parsing, counting and reading.
  const auto start = std::chrono::steady_clock::now();
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(text));
  const int count = doc.Count("giftList");
  size_t read = 0;
  for (int n = 0; n < count; ++n) {
    const std::string entry = "giftList[" + std::to_string(n) + "]";
    read += doc.GetText(entry + ".prizeType").size() + doc.GetText(entry + ".discount").size() +
            doc.GetText(entry + ".quota").size();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(count, 30000);
  EXPECT_EQ(doc.GetText("giftList[29999].discount"), "29999");
  EXPECT_GT(read, 0u);
  // The loop makes 90,000 reads by path. Passing 100,000 members for each would mean 9 billion
  // name comparisons, which the limit is there to catch, while linear work stays well inside it.
  EXPECT_LT(seconds, 10.0);
}

// Count gives the elements of an array or members of an object, and 0 for anything else, so the
// string abc counts 0 and not 3.
TEST(JsonDocTest, CountTypeOfAndExists) {
  const struct {
    const char* json;
    const char* path;
    int count;
    int type;
  } cases[] = {
      {R"({"data":[1,2,3]})", "data", 3, JsonDoc::kArray},
      {R"([{},{}])", "", 2, JsonDoc::kArray},
      {R"({"a":1,"b":2})", "", 2, JsonDoc::kObject},
      {R"({"a":1,"b":2})", "c", 0, JsonDoc::kAbsent},
      {R"({"s":"abc"})", "s", 0, JsonDoc::kString},
      {R"({"n":7})", "n", 0, JsonDoc::kNumber},
      {R"({"b":false})", "b", 0, JsonDoc::kBoolean},
      {R"({"z":null})", "z", 0, JsonDoc::kAbsent},
      {R"({"o":{"p":{}}})", "o.p", 0, JsonDoc::kObject},
  };
  for (const auto& c : cases) {
    JsonDoc doc;
    ASSERT_TRUE(doc.Parse(c.json)) << c.json;
    EXPECT_EQ(doc.Count(c.path), c.count) << c.json << " at " << c.path;
    EXPECT_EQ(doc.TypeOf(c.path), c.type) << c.json << " at " << c.path;
    // Exists must agree with TypeOf, which makes a member holding null look the same as a missing
    // one.
    EXPECT_EQ(doc.Exists(c.path), c.type != JsonDoc::kAbsent) << c.json << " at " << c.path;
  }
}

TEST(JsonDocTest, NestingIsCappedSoDeepTextCannotExhaustTheStack) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  JsonDoc doc;
  EXPECT_TRUE(doc.Parse(nested(512)));
  EXPECT_EQ(doc.ToText(), nested(512));
  EXPECT_FALSE(doc.Parse(nested(513)));
  // These texts are never closed and so would fail anyway; what matters is that Parse returns at
  // all instead of recursing a million levels deep.
  EXPECT_FALSE(doc.Parse(std::string(1000000, '[')));
  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{a:";
  EXPECT_FALSE(doc.Parse(objects));

  // Writes may not build past the cap either: a value as deep as allowed cannot go below the root.
  doc.Clear();
  // The root object is itself one level, so 512 arrays below it would make 513 and the write is
  // dropped; 511 just fit.
  doc.SetJson("a", nested(512));
  EXPECT_FALSE(doc.Exists("a"));
  doc.SetJson("a", nested(511));
  EXPECT_EQ(doc.GetJson("a"), nested(511));
  std::string deepest = "a";
  for (int i = 0; i < 511; ++i) deepest += "[0]";
  doc.SetJson(deepest, "1");  // inside the root and 511 arrays: as deep as a value may sit
  EXPECT_EQ(doc.GetText(deepest), "1");
  doc.SetJson(deepest, "[]");
  // Append would first turn the 1 into an array, which is one level too deep, so like the SetJson
  // before it this changes nothing.
  doc.Append("x", deepest);
  EXPECT_EQ(doc.GetText(deepest), "1");
}

TEST(JsonDocTest, WritesCreateTheLastStepOnlyUnderAnObjectOrArray) {
  JsonDoc doc;
  EXPECT_EQ(doc.ToText(), "{}");
  doc.SetText("name", "京东");
  doc.SetNumber("n", 1550000000000);
  doc.SetNumber("f", 0.5);
  doc.SetJson("list", "[1,{\"k\":\"v\"}]");
  // With the flag set, empty text makes an empty object, although Parse refuses empty text. The
  // next write needs it, because only the last step of a path is created.
  doc.SetText("obj", "", true);
  doc.SetText("obj.inner", "{a:[true]}", true);
  doc.SetText("list[1].k", "w");
  doc.SetNumber("list[3]", 9);       // past the end: the gap reads as null
  doc.SetText("missing.child", "x");  // parent absent
  doc.SetText("name.child", "x");     // parent is a string
  doc.SetText("list.k", "x");         // a name on an array
  doc.SetJson("bad", "{oops");        // no value: nothing is written
  doc.SetText("bad2", "[", true);
  doc.SetText("list[9999999]", "x");  // a gap no one means to make
  EXPECT_EQ(doc.ToText(),
            R"({"name":"京东","n":1550000000000,"f":0.5,"list":[1,{"k":"w"},null,9],)"
            R"("obj":{"inner":{"a":[true]}}})");
  EXPECT_EQ(doc.GetNumber("n"), 1550000000000.0);
  // A string gives 0 just as a missing member does, so 0 alone does not show that a number was
  // there.
  EXPECT_EQ(doc.GetNumber("name"), 0);
  EXPECT_EQ(doc.GetNumber("absent"), 0);

  // An empty path addresses the root, so this replaces the entire document with a string.
  doc.SetText("", "whole");
  EXPECT_EQ(doc.ToText(), R"("whole")");
}

TEST(JsonDocTest, ArrayOperations) {
  JsonDoc doc;
  doc.Append("a");                    // the root object becomes an array
  // With the flag the text is parsed, so this appends the number 2 and not the string "2".
  doc.Append("2", "", true);
  doc.Append("{x:1}", "", true);
  doc.Append("not json", "", true);  // no value: nothing appended
  EXPECT_EQ(doc.ToText(), R"(["a",2,{"x":1}])");

  doc.SetElement(1, "[3]", true);
  doc.SetElement(0, "b");
  EXPECT_EQ(doc.ToText(), R"(["b",[3],{"x":1}])");
  doc.RemoveAt(0);
  // Indexes outside the array, past the end or negative, are ignored.
  doc.RemoveAt(7);
  doc.RemoveAt(-1);
  EXPECT_EQ(doc.ToText(), R"([[3],{"x":1}])");
  doc.RemoveElement("[0]");
  EXPECT_EQ(doc.ToText(), R"([{"x":1}])");

  ASSERT_TRUE(doc.Parse(R"({"data":[{"list":[1,2,3]},{"list":[4]}],"s":"str"})"));
  // Only this first call removes anything: [1,2,3] becomes [1,3]. The others name an index past
  // the end, a string, a path that does not end in an index, and a missing member, and each leaves
  // the document alone.
  doc.RemoveElement("data[0].list[1]");
  doc.RemoveElement("data[1].list[5]");
  doc.RemoveElement("s[0]");
  doc.RemoveElement("data[0].list");
  doc.RemoveElement("nothing[0]");
  EXPECT_EQ(doc.ToText(), R"({"data":[{"list":[1,3]},{"list":[4]}],"s":"str"})");

  doc.Append("x", "s");  // a string is replaced by an array first
  doc.Append("y", "data[1].list");
  EXPECT_EQ(doc.GetJson("s"), R"(["x"])");
  EXPECT_EQ(doc.GetText("data[1].list"), "4,y");
  EXPECT_EQ(doc.GetElementText(1, "data[1].list"), "y");
  EXPECT_EQ(doc.GetElementText(0, "data", true), R"({"list":[1,3]})");
  EXPECT_EQ(doc.GetElementText(2, "data"), "");
  EXPECT_EQ(doc.GetElementText(-1, "data"), "");
}

TEST(JsonDocTest, RootOperations) {
  JsonDoc doc;
  doc.SetRoot("text");
  EXPECT_EQ(doc.ToText(), R"("text")");
  doc.SetRoot("[1,2]", true);
  EXPECT_EQ(doc.ToText(), "[1,2]");
  // Text that does not parse leaves the old root in place, unlike a failed Parse, which loses it.
  doc.SetRoot("1 2", true);
  EXPECT_EQ(doc.ToText(), "[1,2]");
  // An unknown kind is ignored, while 0 further down resets to an empty object.
  doc.ResetTo(3);
  EXPECT_EQ(doc.ToText(), "[1,2]");
  doc.ResetTo(JsonDoc::kResetObject);
  EXPECT_EQ(doc.ToText(), "{}");
  doc.ResetTo(JsonDoc::kResetArray);
  EXPECT_EQ(doc.ToText(), "[]");
  doc.ResetTo(0);
  EXPECT_EQ(doc.ToText(), "{}");
  doc.SetRoot("x");
  doc.Clear();
  EXPECT_EQ(doc.ToText(), "{}");
  doc.SetRoot("x");
  doc.Init();
  EXPECT_EQ(doc.ToText(), "{}");
}

TEST(JsonDocTest, MemberNamesKeepDocumentOrder) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(R"({"z":{"y":1,"b":2,"m":3},"list":["p","q"],"s":"t"})"));
  // The old entry shows that MemberNames replaces the contents of the vector instead of adding to
  // them. For a string it returns 0 and still empties the vector.
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(doc.MemberNames(names), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "list", "s"}));
  EXPECT_EQ(doc.MemberNames(names, "z"), 3);
  EXPECT_EQ(names, (std::vector<std::string>{"y", "b", "m"}));
  EXPECT_EQ(doc.MemberNames(names, "list"), 2);
  // An array has no names, so its indexes are given as text.
  EXPECT_EQ(names, (std::vector<std::string>{"0", "1"}));
  EXPECT_EQ(doc.MemberNames(names, "s"), 0);
  EXPECT_TRUE(names.empty());
}

TEST(JsonDocTest, CopiesShareTheDocumentButExtractedValuesDoNot) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(R"({"a":{"b":[1,2]},"list":[{"k":"v"}]})"));
  JsonDoc shared = doc;
  shared.SetText("a.c", "via copy");
  EXPECT_EQ(doc.GetText("a.c"), "via copy");
  JsonDoc assigned;
  assigned = doc;
  // Parse on a copy replaces the content for each holder of the document; it does not detach the
  // copy.
  assigned.Parse("[7]");
  EXPECT_EQ(doc.ToText(), "[7]");

  ASSERT_TRUE(doc.Parse(R"({"a":{"b":[1,2]},"list":[{"k":"v"}]})"));
  JsonDoc object = doc.GetObject("a");
  JsonDoc element = doc.GetElement(0, "list");
  EXPECT_EQ(object.ToText(), R"({"b":[1,2]})");
  EXPECT_EQ(element.GetText("k"), "v");
  // GetObject and GetElement hand out separate documents, so these writes must not reach the
  // source, unlike the writes through a plain copy above.
  object.SetNumber("b[0]", 5);
  element.SetText("k", "changed");
  EXPECT_EQ(doc.ToText(), R"({"a":{"b":[1,2]},"list":[{"k":"v"}]})");

  EXPECT_EQ(doc.GetObject("missing").TypeOf(), JsonDoc::kAbsent);
  EXPECT_EQ(doc.GetElement(3, "list").TypeOf(), JsonDoc::kAbsent);
  // The member a is an object, not an array, so asking for an element by position gives an absent
  // value.
  EXPECT_EQ(doc.GetElement(0, "a").TypeOf(), JsonDoc::kAbsent);
}

TEST(JsonDocTest, ReadsShopRecordsByComputedIndex) {
  JsonDoc doc;
  ASSERT_TRUE(doc.Parse(
      R"([{"id":"25440","dateline":"1528695693","shopid":"1000003886","prize":"\u4eac\u8c46\u30101\u3011","gifttype":"0","status":"0"},)"
      R"({"id":"25439","dateline":"1528695000","shopid":"58012","prize":"\u4eac\u8c46\u301020\u3011","gifttype":"0","status":"0"}])"));
  ASSERT_EQ(doc.Count(), 2);
  // Columns are shopid, prize and dateline, in the order the loop reads them and not the order
  // they have in the records.
  const char* want[][3] = {{"1000003886", "京豆【1】", "1528695693"}, {"58012", "京豆【20】", "1528695000"}};
  for (int i = 0; i < doc.Count(); ++i) {
    // For a root array the path starts with the bracket, as in [0].shopid, with no name or dot
    // before it.
    std::string at = "[" + std::to_string(i) + "]";
    EXPECT_EQ(doc.GetText(at + ".shopid"), want[i][0]);
    EXPECT_EQ(doc.GetText(at + ".prize"), want[i][1]);
    EXPECT_EQ(doc.GetText(at + ".dateline"), want[i][2]);
  }
}

}  // namespace
}  // namespace ravo
