// Pages of any shape turned into text in time linear in their length: the rewriting that bounds
// how many elements the parser holds open, checked on the parser's own tree, and the text it gives.
#include <gtest/gtest.h>

#include <gumbo.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "signin/HtmlNesting.h"
#include "signin/SignInApi.h"

namespace ravo {
namespace {

std::string Repeat(std::string_view unit, size_t times, std::string page = {}) {
  page.reserve(page.size() + unit.size() * times);
  for (size_t i = 0; i < times; ++i) page += unit;
  return page;
}

// The depth of the deepest element of the tree the parser makes of a body's content.
int ParsedDepth(const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
  int deepest = 0;
  std::vector<std::pair<const GumboNode*, int>> open = {{output->root, 0}};
  while (!open.empty()) {
    auto [node, depth] = open.back();
    open.pop_back();
    deepest = std::max(deepest, depth);
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    for (unsigned i = 0; i < node->v.element.children.length; ++i)
      open.push_back({static_cast<const GumboNode*>(node->v.element.children.data[i]), depth + 1});
  }
  gumbo_destroy_output(&options, output);
  return deepest;
}

// Every tree the parser makes of a rewritten page stays within the limit, whatever the page does to
// keep elements open: plain nesting, and the rules that close, reopen or move elements.
TEST(BoundHtmlNesting, TheParserNeverHoldsMoreElementsOpenThanTheLimit) {
  struct Case {
    const char* what;
    std::string page;
  };
  const std::vector<Case> cases = {
      {"unclosed spans", Repeat("<span>", 100000, "<div>")},
      {"unclosed divs", Repeat("<div>", 100000)},
      {"bold reopened around spans", Repeat("<b><span><b></span></b>", 20000)},
      {"bold left open by divs", Repeat("<div><b></div>", 20000)},
      {"links reopened across blocks", Repeat("<a><div><a>", 20000)},
      {"tables in cells", Repeat("<table><td>", 20000)},
      {"blocks in objects", Repeat("<object><div></object>", 20000)},
      {"ruby in nested selects", Repeat("<select><select><rt></select>", 20000)},
      {"forms in forms", Repeat("<form><div><form></form>", 20000)},
      {"items in spans", Repeat("<li><span><li>", 20000)},
      {"unknown end tags", Repeat("<sarcasm><q></foo>", 20000)},
      {"cells in templates", Repeat("<template><td>", 20000)},
      {"empty end tags in SVG", Repeat("<svg></><g></g>", 20000)},
      {"HTML in SVG", Repeat("<svg><p><g/>", 20000)},
      {"breaks in SVG", Repeat("<br>", 20000, "<svg>")},
      {"inputs in MathML", Repeat("<math><mi><input>", 20000)},
      {"HTML in SVG holding HTML", Repeat("<svg><foreignObject><div></foreignObject>", 20000)},
  };
  const int limit = static_cast<int>(kMaxHtmlNesting) + 3;  // the root, and an element closed at once
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_LE(ParsedDepth(BoundHtmlNesting(c.page)), limit);
  }

  // Tag soup from the tags whose rules interact the most.
  const char* tags[] = {"<div>", "</div>", "<p>", "</p>", "<span>", "</span>", "<b>", "</b>", "<a>", "</a>",
                        "<li>", "</li>", "<dd>", "<table>", "</table>", "<tr>", "</tr>", "<td>", "</td>",
                        "<caption>", "<colgroup>", "<col>", "<select>", "</select>", "<option>", "<form>",
                        "</form>", "<button>", "<h1>", "</h1>", "<svg>", "</svg>", "<g>", "<path/>", "<math>",
                        "<mi>", "<foreignObject>", "</foreignObject>", "<template>", "</template>", "<object>",
                        "</object>", "<nobr>", "<ruby>", "<rt>", "<sarcasm>", "</q>", "</>", "x",
                        "<annotation-xml encoding=text/html>", "<image>", "<input>", "<body>", "<head>"};
  std::mt19937 random(20250101);
  std::uniform_int_distribution<size_t> pick(0, std::size(tags) - 1);
  for (int round = 0; round < 30; ++round) {
    std::string soup;
    for (int i = 0; i < 20000; ++i) soup += tags[pick(random)];
    SCOPED_TRACE(round);
    EXPECT_LE(ParsedDepth(BoundHtmlNesting(soup)), limit);
  }
}

// Deep pages once took time in the square of their depth (84 seconds and 12 GB for 40,000 spans)
// or overflowed the stack; now they are read in a blink, their text flattened past the limit.
TEST(HtmlToPlainText, DeepPagesAreReadInLinearTime) {
  struct Case {
    std::string page;
    std::string text;
  };
  const Case cases[] = {
      {Repeat("<span>", 40000, "<div>签到") + "获得5京豆", "签到获得5京豆"},
      {Repeat("<div>", 100000, "a") + "b" + Repeat("</div>", 100000) + "c", "a\r\nb\r\nc"},
      {Repeat("<div>x", 100000), Repeat("x\r\n", kMaxHtmlNesting - 1) + Repeat("x", 100001 - kMaxHtmlNesting)},
  };
  for (const Case& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const std::string text = HtmlToPlainText(c.page);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(text, c.text);
    EXPECT_LT(seconds, 10.0);
  }
}

// Pages that made the parser fail an assertion and abort the program: elements of SVG or MathML
// named like the table parts, select, template or body it keeps track of.
TEST(HtmlToPlainText, PagesThatAbortedTheParserAreRead) {
  EXPECT_EQ(HtmlToPlainText("<table><math><select><annotation-xml encoding=text/html><select><tr>x"), "x");
  EXPECT_EQ(HtmlToPlainText("<table/><math><th><annotation-xml encoding=text/html><template/></template></table>y"),
            "y");
  EXPECT_EQ(HtmlToPlainText("<svg><head><foreignObject><select/><input></body>z"), "z");
}

// The rewriting drops and reshapes what does not show; the text must still be the one the parser
// makes of the page itself, also where the parser's own rules are odd.
TEST(HtmlToPlainText, ReadsRewrittenPagesAsTheParserReadsThePage) {
  struct Case {
    const char* html;
    const char* text;
  };
  const Case cases[] = {
      {"&am<!-- x -->p; &am<b></b>p;", "&amp; &amp;"},
      {"<div><form><a href=x>abc</a></form>def</div>", "abc\r\ndef"},
      {"<div><form>abc</form>def</div>", "abcdef"},
      {"<pre><b>\nx</b></pre>", "\r\nx"},
      {"a<script><!--<script></script>x--></script>b</script>c", "abc"},
      {"<svg><![CDATA[a<b]]></svg>c", "a<bc"},
      {"<p>a<xmp>b<i>c</xmp>d", "a\r\n\r\nb<i>cd"},
      {"<noembed><b>n</b></noembed>e", "<b>n</b>e"},
      {"<table>a<b>b</b><tr><td>c</td></tr></table>", "ab\r\nc"},
      {"<table> <b> </b> <tr><td>c</td></tr></table>", "c"},
      {"<select><style>x</style><option>o</select>y", "y"},
      {"<div><sarcasm>a</foo>b</div>c", "ab\r\nc"},
      {"<p>a</p></p>b", "a\r\n\r\nb"},
      {"a</br>b", "a\r\nb"},
      {"a<plaintext><b>x</b>", "a\r\n<b>x</b>"},
      {"<table><tr><td>1<td>2<tr><td>3</table>", "1\t2\r\n3"},
      {"<object><div>a</object>b", "b"},
      {"<svg><g><p>x</p></g><desc><div>y</div></desc></svg>z", "x\r\n\r\ny\r\nz"},
      {"<table><tr><td><select><option>x<td>y</table>", "\ty"},
      {"<a href=x>1<div>2</a>3</div>4", "1\r\n23\r\n4"},
      {"<b>1<p>2</b>3</p>4", "1\r\n\r\n23\r\n\r\n4"},
      {"<table><colgroup> x</table>", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlToPlainText(c.html), c.text);
  }
}

}  // namespace
}  // namespace ravo
