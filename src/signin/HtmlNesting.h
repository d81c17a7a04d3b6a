#pragma once
// Pages are parsed by gumbo, which spends time on every tag in proportion to the number of
// elements open at that point (it searches that stack to close paragraphs, to match end tags, to
// record errors), and whose own clean-up recurses once per level of the finished tree. A page of
// nothing but unclosed tags therefore takes time in the square of its length, and enough of them
// exhaust the stack. Before parsing, a page is rewritten so that the parser never holds more than
// a fixed number of elements open: then every tag costs it a bounded amount of work.
//
// The rewriting keeps its own stack of the elements the parser has open and mirrors the parser's
// rules for closing them. Where it is not sure the parser closes an element it takes off its
// stack, it writes that element's end tag itself, so that the parser's stack can never hold an
// element the rewriting's stack does not. To make the parser's behaviour predictable it also
// drops what never shows in the page's text and would only make it harder to follow: comments,
// doctypes and the content of scripts, styles, titles and text areas become empty, attributes go
// (but the one that tells HTML inside MathML), and the formatting elements (a, b, i, font, ...)
// disappear, keeping their content; their rules (reopening them after a block, and the "adoption
// agency") can keep elements open for the parser that were closed in the page.
#include <cstddef>
#include <string>
#include <string_view>

namespace ravo {

// The most elements open at once in a rewritten page, counting those the parser adds by itself
// in a table; two more stand for an instant around an element that closes as soon as it opens.
//
// Browsers stop nesting at 512 levels; a result block, or any page made for reading, nests a few
// dozen deep. At 256 a tag still costs the parser little. Deeper content is flattened into the
// element at the limit: its start tags are dropped and its text stays in place, and an end tag
// closes the nearest open element of its name.
inline constexpr size_t kMaxHtmlNesting = 256;

// The page rewritten as above. Parsed as a body's content, it gives the same text as the page
// itself when that nests less deeply than kMaxHtmlNesting; it can differ where nothing but the end
// tag of a formatting element closes SVG or MathML content.
std::string BoundHtmlNesting(std::string_view html);

}  // namespace ravo
