#include "signin/HtmlNesting.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravo {
namespace {

// What the parser does with an HTML element of a name, as far as the rewriting needs to know. The
// lists follow the parser the program links (gumbo 0.10): it knows nothing of "dialog" or
// "search", and still closes "menuitem" and "isindex" as soon as they open.
enum Trait : uint32_t {
  kSpecial = 1u << 0,          // stops the search for the element an ordinary end tag closes
  kScopeBoundary = 1u << 1,    // an element cannot be found "in scope" past one of these
  kListBoundary = 1u << 2,     // ... nor "in list item scope" past ol and ul
  kButtonBoundary = 1u << 3,   // ... nor "in button scope" past button
  kTableBoundary = 1u << 4,    // ... nor "in table scope" past html, table and template
  kHeading = 1u << 5,
  kSetsMode = 1u << 6,         // decides how the tags inside it are read
  kClosesP = 1u << 7,          // its start tag closes a p in button scope
  kClosesInScope = 1u << 8,    // its end tag closes everything up to it when it is in scope
  kVoid = 1u << 9,             // never stays open as HTML, but does as SVG or MathML
  kRawText = 1u << 10,         // its content is text up to its end tag
  kShownRawText = 1u << 11,    // ... and that text is part of the page's text
  kFormatting = 1u << 12,
  kIgnored = 1u << 13,         // ignored in a body
  kTablePart = 1u << 14,       // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
};

const std::unordered_map<std::string_view, uint32_t>& Traits() {
  static const std::unordered_map<std::string_view, uint32_t> traits = [] {
    std::unordered_map<std::string_view, uint32_t> t;
    auto add = [&t](std::initializer_list<std::string_view> names, uint32_t trait) {
      for (std::string_view name : names) t[name] |= trait;
    };
    add({"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
         "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed",
         "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
         "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "isindex", "li", "link", "listing",
         "main", "marquee", "menu", "menuitem", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p",
         "param", "plaintext", "pre", "script", "section", "select", "source", "style", "summary", "table", "tbody",
         "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp"},
        kSpecial);
    add({"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}, kScopeBoundary);
    add({"ol", "ul"}, kListBoundary);
    add({"button"}, kButtonBoundary);
    add({"html", "table", "template"}, kTableBoundary);
    add({"h1", "h2", "h3", "h4", "h5", "h6"}, kHeading);
    add({"table", "tbody", "thead", "tfoot", "tr", "td", "th", "caption", "colgroup", "select", "template"}, kSetsMode);
    add({"address", "article", "aside", "blockquote", "center", "details", "dir", "div", "dl", "fieldset",
         "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p", "section", "summary",
         "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "table", "hr", "xmp", "li", "dd", "dt",
         "plaintext", "isindex"},
        kClosesP);
    add({"address", "article", "aside", "blockquote", "button", "center", "details", "dir", "div", "dl", "fieldset",
         "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav", "ol", "pre",
         "section", "summary", "ul"},
        kClosesInScope);
    add({"area", "base", "basefont", "bgsound", "br", "embed", "hr", "img", "image", "input", "isindex", "keygen",
         "link", "menuitem", "meta", "param", "source", "track", "wbr"},
        kVoid);
    add({"script", "style", "title", "textarea", "iframe", "noembed", "noframes", "xmp"}, kRawText);
    add({"noembed", "noframes", "xmp"}, kShownRawText);
    add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"},
        kFormatting);
    add({"body", "html", "head", "frameset", "frame"}, kIgnored);
    add({"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}, kTablePart);
    return t;
  }();
  return traits;
}

uint32_t TraitsOf(std::string_view name) {
  const auto& traits = Traits();
  auto found = traits.find(name);
  return found == traits.end() ? 0 : found->second;
}

enum class Space : uint8_t { kHtml, kSvg, kMathMl };

// The stacks of positions the rewriting keeps beside its stack of open elements, one per kind of
// element it has to find the topmost of.
enum Kind : int {
  kSpecialKind,       // stops an ordinary end tag's search
  kScopeKind,         // boundaries of "in scope"
  kListScopeKind,     // ... of "in list item scope"
  kButtonScopeKind,   // ... of "in button scope"
  kTableScopeKind,    // ... of "in table scope"
  kLiStopKind,        // stops the search of a new li (or dd, dt) for the one it closes
  kHeadingKind,
  kModeKind,          // table parts, select and template, which decide how tags are read
  kHtmlKind,          // HTML elements, as opposed to SVG and MathML ones
  kKindCount
};

// How the parser reads the next tag, decided by the innermost table part, select or template.
enum class Mode { kBody, kTable, kTableBody, kRow, kCell, kCaption, kColumnGroup, kSelect, kSelectInTable, kTemplate };

// A start or end tag as the tokenizer read it.
struct Tag {
  std::string name;  // ASCII letters lowered, as the parser stores it
  bool selfClosing = false;
  bool htmlEncoding = false;  // an encoding="text/html" (or XHTML) attribute, which matters on annotation-xml
  size_t end = 0;             // just past the closing ">"
};

// What follows a start tag in the page: more tags, or text up to the element's end tag.
enum class Content { kTags, kDropped, kShown, kScript, kRestOfPage };

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool EqualsLower(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (Lower(text[i]) != lower[i]) return false;
  return true;
}

// The SVG and MathML elements that hold HTML or text (an annotation-xml only when it says it holds
// HTML, which the caller checks).
bool HoldsHtmlOrText(Space space, std::string_view name) {
  if (space == Space::kSvg) return name == "foreignobject" || name == "desc" || name == "title";
  if (space == Space::kMathMl)
    return name == "mi" || name == "mo" || name == "mn" || name == "ms" || name == "mtext" || name == "annotation-xml";
  return false;
}

class Rewriter {
 public:
  explicit Rewriter(std::string_view html) : in_(html) { out_.reserve(html.size() + html.size() / 16 + 64); }

  std::string Run() {
    size_t pos = 0;
    while (pos < in_.size()) {
      const size_t open = in_.find('<', pos);
      if (open == std::string_view::npos) {
        WriteText(in_.substr(pos));
        break;
      }
      if (open > pos) WriteText(in_.substr(pos, open - pos));
      pos = Markup(open);
    }
    return std::move(out_);
  }

 private:
  struct Entry {
    std::string name;
    uint32_t kinds;  // bit k: listed in byKind_[k]
    Space space;
    bool htmlInside;  // an integration point: what it holds is read as HTML
  };

  // ---- Reading the page ----------------------------------------------------------------------

  // The markup at in_[open] == '<'; returns where reading goes on.
  size_t Markup(size_t open) {
    const size_t n = in_.size();
    const char next = open + 1 < n ? in_[open + 1] : '\0';
    if (IsAsciiLetter(next)) {
      Tag tag;
      if (!ReadTag(open + 1, tag)) return n;  // a tag cut off by the end of the page is dropped
      return AfterStartTag(tag, StartTag(tag));
    }
    if (next == '/') {
      const char after = open + 2 < n ? in_[open + 2] : '\0';
      if (IsAsciiLetter(after)) {
        Tag tag;
        if (!ReadTag(open + 2, tag)) return n;
        EndTag(tag);
        return tag.end;
      }
      if (after == '>') {
        // Not passed on: after it the parser fails to match the next end tag inside SVG or MathML.
        WriteSeparator();
        return open + 3;
      }
      if (open + 2 >= n) {
        WriteText("&lt;/");
        return n;
      }
      return BogusComment(open + 2);
    }
    if (next == '!') {
      const std::string_view rest = in_.substr(open + 2);
      if (rest.substr(0, 2) == "--") return Comment(open + 4);
      if (rest.substr(0, 7) == "[CDATA[" && !stack_.empty() && stack_.back().space != Space::kHtml) {
        const size_t close = in_.find("]]>", open + 9);
        const size_t stop = close == std::string_view::npos ? n : close;
        WriteEscaped(in_.substr(open + 9, stop - (open + 9)));
        return close == std::string_view::npos ? n : close + 3;
      }
      return BogusComment(open + 2);  // also a doctype, which a body ignores as it does a comment
    }
    if (next == '?') return BogusComment(open + 1);
    WriteText("&lt;");
    return open + 1;
  }

  // A tag from its name at in_[at] to its ">"; false when the page ends first.
  bool ReadTag(size_t at, Tag& tag) {
    const size_t n = in_.size();
    size_t i = at;
    while (i < n && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>') tag.name += Lower(in_[i++]);
    while (true) {
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n) return false;
      if (in_[i] == '>') {
        tag.end = i + 1;
        return true;
      }
      if (in_[i] == '/') {
        ++i;
        if (i < n && in_[i] == '>') {
          tag.selfClosing = true;
          tag.end = i + 1;
          return true;
        }
        continue;
      }
      // An attribute: its name (which may start with "="), then perhaps "=" and a value.
      const size_t nameStart = i++;
      while (i < n && !IsSpace(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
      const std::string_view name = in_.substr(nameStart, i - nameStart);
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n) return false;
      if (in_[i] != '=') continue;
      ++i;
      while (i < n && IsSpace(in_[i])) ++i;
      if (i >= n) return false;
      std::string_view value;
      if (in_[i] == '"' || in_[i] == '\'') {
        const size_t close = in_.find(in_[i], i + 1);
        if (close == std::string_view::npos) return false;
        value = in_.substr(i + 1, close - i - 1);
        i = close + 1;
      } else if (in_[i] != '>') {
        const size_t start = i;
        while (i < n && !IsSpace(in_[i]) && in_[i] != '>') ++i;
        value = in_.substr(start, i - start);
      }
      if (EqualsLower(name, "encoding"))
        tag.htmlEncoding = EqualsLower(value, "text/html") || EqualsLower(value, "application/xhtml+xml");
    }
  }

  // A comment from just after "<!--" to its end, or the page's.
  size_t Comment(size_t body) {
    const size_t n = in_.size();
    WriteComment();
    if (body < n && in_[body] == '>') return body + 1;
    if (body + 1 < n && in_[body] == '-' && in_[body + 1] == '>') return body + 2;
    for (size_t dashes = in_.find("--", body); dashes != std::string_view::npos; dashes = in_.find("--", dashes + 1)) {
      if (dashes + 2 < n && in_[dashes + 2] == '>') return dashes + 3;
      if (dashes + 3 < n && in_[dashes + 2] == '!' && in_[dashes + 3] == '>') return dashes + 4;
    }
    return n;
  }

  size_t BogusComment(size_t body) {
    WriteComment();
    const size_t close = in_.find('>', body);
    return close == std::string_view::npos ? in_.size() : close + 1;
  }

  // After a start tag whose element takes text, skips (or writes out as text) that text and the
  // element's end tag.
  size_t AfterStartTag(const Tag& tag, Content content) {
    const size_t n = in_.size();
    switch (content) {
      case Content::kTags:
        return tag.end;
      case Content::kRestOfPage:
        WriteEscaped(in_.substr(tag.end));
        return n;
      case Content::kDropped:
      case Content::kShown:
      case Content::kScript: {
        const size_t close = content == Content::kScript ? ScriptEnd(tag.end) : RawTextEnd(tag.end, tag.name);
        const size_t stop = close == std::string_view::npos ? n : close;
        if (content == Content::kShown && stop > tag.end) {
          // Put into the tree here, where the element was, by the comment after it.
          WriteEscaped(in_.substr(tag.end, stop - tag.end));
          WriteComment();
        }
        if (close == std::string_view::npos) return n;
        Tag endTag;
        return ReadTag(close + 2, endTag) ? endTag.end : n;
      }
    }
    return n;
  }

  // Where "</name" followed by a space, "/" or ">" begins, from `from` on.
  size_t RawTextEnd(size_t from, std::string_view name) const {
    for (size_t at = in_.find("</", from); at != std::string_view::npos; at = in_.find("</", at + 2))
      if (IsEndTagOf(at, name)) return at;
    return std::string_view::npos;
  }

  bool IsEndTagOf(size_t at, std::string_view name) const {
    const size_t after = at + 2 + name.size();
    return after < in_.size() && EqualsLower(in_.substr(at + 2, name.size()), name) &&
           (IsSpace(in_[after]) || in_[after] == '/' || in_[after] == '>');
  }

  // The end of a script's text: its end tag, except inside "<!--" where a "<script>" opens a
  // stretch in which "</script>" does not end it; "-->" ends both.
  size_t ScriptEnd(size_t from) const {
    enum { kData, kEscaped, kDoubleEscaped } state = kData;
    const size_t n = in_.size();
    size_t i = from;
    while (i < n) {
      const char c = in_[i];
      if (state != kDoubleEscaped && c == '<' && IsEndTagOf(i, "script")) return i;
      if (state == kData) {
        if (in_.compare(i, 4, "<!--") == 0) {
          state = kEscaped;
          i += 4;
          continue;
        }
      } else if (c == '>' && in_[i - 1] == '-' && in_[i - 2] == '-') {
        state = kData;  // also "<!-->", whose dashes are those of "<!--"
      } else if (c == '<') {
        const bool closing = i + 1 < n && in_[i + 1] == '/';
        const size_t word = i + (closing ? 2 : 1);
        if (word + 6 < n && EqualsLower(in_.substr(word, 6), "script") &&
            (IsSpace(in_[word + 6]) || in_[word + 6] == '/' || in_[word + 6] == '>')) {
          if (!closing && state == kEscaped) state = kDoubleEscaped;
          if (closing && state == kDoubleEscaped) state = kEscaped;
          i = word + 6;
          continue;
        }
      }
      ++i;
    }
    return std::string_view::npos;
  }

  // ---- Start tags --------------------------------------------------------------------------

  // Inside SVG or MathML every start tag opens an element of that kind: the parser the program
  // links does not let HTML elements such as p or br end that content, as later parsers do.
  Content StartTag(const Tag& tag) {
    if (InForeignContent()) return ForeignStart(tag);
    return HtmlStart(tag, TraitsOf(tag.name));
  }

  Content ForeignStart(const Tag& tag) {
    const Entry& current = stack_.back();
    Space space = current.space;
    if (tag.name == "svg" && current.name == "annotation-xml") space = Space::kSvg;
    Tag written = tag;
    written.name = WrittenName(tag.name, space);
    if (tag.selfClosing) return WriteEmpty(written);
    if (!Room(1)) return Drop();
    WriteStart(written);
    Push(tag.name, space, IsIntegrationPoint(space, tag));
    return Content::kTags;
  }

  // SVG and MathML elements named like the HTML elements that decide how the parser reads what
  // follows (table parts, select, template and the like) are written under another name: working
  // out where it stands after closing an element, the parser the program links looks at names
  // alone, takes such an element for the HTML one, and can end up emptying its stack and aborting
  // the program ("<table><math><select><annotation-xml encoding=text/html><select><tr>").
  static std::string WrittenName(const std::string& name, Space space) {
    if (space == Space::kHtml) return name;
    static constexpr std::string_view kModal[] = {"body",  "caption", "colgroup", "frameset", "head",
                                                  "html",  "select",  "table",    "tbody",    "td",
                                                  "template", "tfoot", "th",      "thead",    "tr"};
    for (std::string_view modal : kModal)
      if (name == modal) return "x-" + name;
    return name;
  }

  Content HtmlStart(const Tag& tag, uint32_t traits) {
    const std::string& name = tag.name;
    Mode mode = CurrentMode();
    if (mode == Mode::kSelect || mode == Mode::kSelectInTable) {
      const bool leaves = name == "input" || name == "keygen" || name == "textarea" ||
                          (mode == Mode::kSelectInTable && EndsSelectInTable(name));
      if (name == "select" || leaves) {
        CloseThrough(TopHtml("select"), true);  // the select ends; a select in a select adds nothing
        if (name == "select") return Content::kTags;
        mode = CurrentMode();
      } else if (name == "option" || name == "optgroup") {
        if (TopIs("option")) Pop(true);
        if (name == "optgroup" && TopIs("optgroup")) Pop(true);
        return PushElement(tag);
      } else if (name != "script" && name != "template") {
        return Drop();
      }
    }
    if (mode == Mode::kColumnGroup && name != "col" && name != "template" && TopIs("colgroup")) {
      Pop(true);
      mode = CurrentMode();
    }
    if (traits & kFormatting) return DropFormatting();
    if (traits & kIgnored) return Drop();
    if ((traits & kTablePart) || name == "table") return TableStart(tag, mode);

    if (name == "form" && formOpen_ && TopHtml("template") < 0) return Drop();
    if (name == "li") CloseItem({"li"});
    if (name == "dd" || name == "dt") CloseItem({"dd", "dt"});
    if (traits & kClosesP) CloseP();
    if ((traits & kHeading) && !stack_.empty() && (stack_.back().kinds & (1u << kHeadingKind))) Pop(true);
    if (name == "button") {
      const int button = TopHtml("button");
      if (InScope(button, kScopeKind)) CloseThrough(button, true);
    }
    if ((name == "option" || name == "optgroup") && TopIs("option")) Pop(true);

    if (traits & kVoid) {
      // In a span, which closes it should the parser read it as SVG or MathML, where it would
      // stay open: an end tag of its own name could reach past it to an open element of that name.
      Write("<span>");
      WriteStart(tag);
      Write("</span>");
      return Content::kTags;
    }
    if (traits & kRawText) {
      WriteStart(tag);
      WriteEnd(name);
      if (name == "script") return Content::kScript;
      return (traits & kShownRawText) ? Content::kShown : Content::kDropped;
    }
    if (name == "plaintext") {
      // Everything after it is text; a listing holds it the same way, and the line break after
      // it is dropped as a plaintext's is not.
      if (!Room(1)) return Content::kRestOfPage;
      Tag listing;
      listing.name = "listing";
      WriteStart(listing);
      Write("\n");
      Push("listing", Space::kHtml, false);
      return Content::kRestOfPage;
    }
    if (name == "svg" || name == "math") {
      if (tag.selfClosing) return WriteEmpty(tag);
      if (!Room(1)) return Drop();
      WriteStart(tag);
      Push(name, name == "svg" ? Space::kSvg : Space::kMathMl, false);
      return Content::kTags;
    }
    const Content pushed = PushElement(tag);
    if (name == "form" && TopIs("form") && TopHtml("template") < 0) formOpen_ = true;
    return pushed;
  }

  // Table parts and tables, which the parser reads by the innermost table part open.
  Content TableStart(const Tag& tag, Mode mode) {
    const std::string& name = tag.name;
    const bool isCell = name == "td" || name == "th";
    switch (mode) {
      case Mode::kBody:
      case Mode::kSelect:
      case Mode::kSelectInTable:
        if (name != "table") return Drop();
        CloseP();
        return PushElement(tag);
      case Mode::kTemplate:
        if (name == "col") return WriteVoid(tag);
        return PushElement(tag);
      case Mode::kCaption:
      case Mode::kCell:
        if (name == "table") {
          CloseP();
          return PushElement(tag);
        }
        CloseThrough(TopModeElement(), true);  // the caption or cell ends
        return TableStart(tag, CurrentMode());
      case Mode::kColumnGroup:
        if (name == "col") return WriteVoid(tag);
        if (!TopIs("colgroup")) return Drop();  // the parser ignores it
        Pop(true);
        return TableStart(tag, CurrentMode());
      case Mode::kRow:
        if (isCell) {
          PopAbove(TopModeElement());
          return PushElement(tag);
        }
        CloseThrough(TopModeElement(), true);  // the row ends
        return TableStart(tag, CurrentMode());
      case Mode::kTableBody:
        if (name == "tr" || isCell) {
          PopAbove(TopModeElement());
          if (name == "tr") return PushElement(tag);
          if (!Room(2)) return Drop();
          Push("tr", Space::kHtml, false);  // the parser adds the row
          return PushElement(tag);
        }
        CloseThrough(TopModeElement(), true);
        return TableStart(tag, CurrentMode());
      case Mode::kTable:
        if (name == "table") {
          CloseThrough(TopModeElement(), true);  // a table in a table ends the first
          return TableStart(tag, CurrentMode());
        }
        PopAbove(TopModeElement());
        if (name == "col") {
          if (!Room(1)) return Drop();
          Push("colgroup", Space::kHtml, false);  // the parser adds the column group
          return WriteVoid(tag);
        }
        if (name == "tr" || isCell) {
          if (!Room(isCell ? 3 : 2)) return Drop();
          Push("tbody", Space::kHtml, false);  // and the table body
          return TableStart(tag, Mode::kTableBody);
        }
        return PushElement(tag);
    }
    return Drop();
  }

  Content WriteVoid(const Tag& tag) {
    WriteStart(tag);
    return Content::kTags;
  }

  // An element closed as soon as it opens ("<path/>" inside SVG), written as a start and an end
  // tag: closed whether the parser reads it as SVG or, should it, as HTML, and without the end tag
  // reaching past it to an open element of the same name.
  Content WriteEmpty(const Tag& tag) {
    WriteStart(tag);
    WriteEnd(tag.name);
    return Content::kTags;
  }

  // Closes an open li (or dd, dt) that a new one ends: the nearest, unless a special element
  // other than address, div and p stands above it.
  void CloseItem(std::initializer_list<std::string_view> names) {
    int item = -1;
    for (std::string_view name : names) item = std::max(item, TopHtml(name));
    if (item >= 0 && Top(kLiStopKind) <= item) CloseThrough(item, true);
  }

  // The parser closes a p in button scope when the start tag that follows is one of kClosesP;
  // everything above the p is closed here, the p by that start tag.
  void CloseP() {
    const int p = TopHtml("p");
    if (!InScope(p, kButtonScopeKind)) return;
    PopAbove(p);
    Pop(false);
  }

  Content PushElement(const Tag& tag) {
    if (!Room(1)) return Drop();
    WriteStart(tag);
    Push(tag.name, Space::kHtml, false);
    return Content::kTags;
  }

  Content Drop() {
    // Inside a table the parser gathers text up to the next tag of any kind, and puts it in front
    // of the table unless it is all white space; a comment keeps the runs of text as they were.
    const Mode mode = CurrentMode();
    if (mode == Mode::kTable || mode == Mode::kTableBody || mode == Mode::kRow || mode == Mode::kColumnGroup)
      WriteComment();
    else
      WriteSeparator();
    return Content::kTags;
  }

  // A formatting element's tag: the parser would have put the text before it into the tree at
  // this point, which matters where an end tag takes a form off the stack and the text waiting
  // would otherwise land after the form. A comment has it do so.
  Content DropFormatting() {
    WriteComment();
    return Content::kTags;
  }

  // ---- End tags ----------------------------------------------------------------------------

  void EndTag(const Tag& tag) {
    const std::string& name = tag.name;
    if (!stack_.empty() && stack_.back().space != Space::kHtml) {
      // Under an SVG or MathML element (even one holding HTML) an end tag closes the nearest
      // element of its name above the innermost HTML element; otherwise it is read as HTML.
      const int element = TopAny(name);
      if (element >= 0 && element > Top(kHtmlKind)) {
        CloseThrough(element, true);
        return;
      }
    }
    const uint32_t traits = TraitsOf(name);
    const Mode mode = CurrentMode();
    if (mode == Mode::kSelect || mode == Mode::kSelectInTable) {
      if (name == "option" || name == "optgroup") {
        if (name == "optgroup" && TopIs("option") && stack_.size() >= 2 && stack_[stack_.size() - 2].name == "optgroup")
          Pop(true);
        if (TopIs(name))
          Pop(true);
        else
          Drop();
        return;
      }
      if (name == "select") return CloseThrough(TopHtml("select"), true);
      if (mode == Mode::kSelectInTable && EndsSelectInTable(name) && InScope(TopHtml(name), kTableScopeKind)) {
        CloseThrough(TopHtml("select"), true);
        return EndTag(tag);
      }
      if (name != "template") {
        Drop();
        return;
      }
    }
    if (traits & kFormatting) {
      DropFormatting();
      return;
    }
    if (name == "p") {
      const int p = TopHtml("p");
      if (InScope(p, kButtonScopeKind)) return CloseThrough(p, true);
      return WriteEnd("p");  // the parser adds an empty paragraph
    }
    if (name == "br") return Write("</br>");  // read as an HTML <br>, also inside SVG or MathML
    if (name == "form") {
      // The parser takes the form it opened off its stack wherever it stands; here it stays open
      // until whatever holds it ends, which the parser allows for.
      formOpen_ = false;
      if (TopIs("form")) return Pop(true);
      return WriteEnd("form");
    }
    int element = -1;
    if (name == "li") {
      element = InScopeOrNot(TopHtml(name), kListScopeKind);
    } else if (name == "applet" || name == "marquee" || name == "object") {
      // The parser looks for these in table scope, where most others are looked for in scope.
      element = InScopeOrNot(TopHtml(name), kTableScopeKind);
    } else if (name == "dd" || name == "dt" || (traits & kClosesInScope)) {
      element = InScopeOrNot(TopHtml(name), kScopeKind);
    } else if (traits & kHeading) {
      element = InScopeOrNot(Top(kHeadingKind), kScopeKind);
      if (element >= 0) {
        PopAbove(element);
        WriteEnd(name);  // closes whichever heading is open
        Pop(false);
        return;
      }
    } else if ((traits & kTablePart) || name == "table") {
      if (name == "col" || (name == "colgroup" && !TopIs("colgroup"))) {
        Drop();
        return;
      }
      element = InScopeOrNot(TopHtml(name), kTableScopeKind);
    } else if (name == "template") {
      element = TopHtml(name);
    } else if (traits & (kIgnored | kVoid | kRawText)) {
      element = -1;
    } else {
      // Any other end tag closes the nearest element of its name, unless a special element stands
      // above that one.
      element = TopHtml(name);
      if (element >= 0 && Top(kSpecialKind) > element) element = -1;
    }
    if (element < 0)
      Drop();
    else
      CloseThrough(element, true);
  }

  static bool EndsSelectInTable(std::string_view name) {
    return name == "caption" || name == "table" || name == "tbody" || name == "tfoot" || name == "thead" ||
           name == "tr" || name == "td" || name == "th";
  }

  int InScopeOrNot(int element, Kind boundary) const { return InScope(element, boundary) ? element : -1; }

  // ---- The stack of open elements -------------------------------------------------------------

  bool Room(size_t count) const { return stack_.size() + count <= kMaxHtmlNesting; }

  bool InForeignContent() const {
    return !stack_.empty() && stack_.back().space != Space::kHtml && !stack_.back().htmlInside;
  }

  static bool IsIntegrationPoint(Space space, const Tag& tag) {
    return HoldsHtmlOrText(space, tag.name) && (tag.name != "annotation-xml" || tag.htmlEncoding);
  }

  Mode CurrentMode() const {
    const int element = TopModeElement();
    if (element < 0) return Mode::kBody;
    const std::string& name = stack_[static_cast<size_t>(element)].name;
    if (name == "table") return Mode::kTable;
    if (name == "tbody" || name == "thead" || name == "tfoot") return Mode::kTableBody;
    if (name == "tr") return Mode::kRow;
    if (name == "td" || name == "th") return Mode::kCell;
    if (name == "caption") return Mode::kCaption;
    if (name == "colgroup") return Mode::kColumnGroup;
    if (name == "template") return Mode::kTemplate;
    // A select opened anywhere in a table ends where a table part begins or ends.
    const auto& modal = byKind_[kModeKind];
    if (modal.size() >= 2) {
      const std::string& outer = stack_[modal[modal.size() - 2]].name;
      if (outer != "select" && outer != "template" && outer != "colgroup") return Mode::kSelectInTable;
    }
    return Mode::kSelect;
  }

  int TopModeElement() const { return Top(kModeKind); }

  bool TopIs(std::string_view name) const {
    return !stack_.empty() && stack_.back().space == Space::kHtml && stack_.back().name == name;
  }

  int Top(Kind kind) const {
    const auto& positions = byKind_[kind];
    return positions.empty() ? -1 : static_cast<int>(positions.back());
  }

  int TopHtml(std::string_view name) const { return TopOf(htmlByName_, HtmlKey(name)); }
  int TopAny(std::string_view name) const { return TopOf(anyByName_, name); }

  static int TopOf(const std::unordered_map<std::string, std::vector<uint32_t>>& byName, std::string_view name) {
    auto found = byName.find(std::string(name));
    return found == byName.end() ? -1 : static_cast<int>(found->second.back());
  }

  // True when no boundary of the kind stands above the element (the element may be one itself).
  bool InScope(int element, Kind boundary) const { return element >= 0 && Top(boundary) <= element; }

  // The parser tells HTML elements apart by its list of names: an end tag of a name it does not
  // know closes the innermost element of any name it does not know.
  static std::string HtmlKey(std::string_view name) {
    const bool known = gumbo_tagn_enum(name.data(), static_cast<unsigned>(name.size())) != GUMBO_TAG_UNKNOWN;
    return known ? std::string(name) : std::string();
  }

  void Push(const std::string& name, Space space, bool htmlInside) {
    const uint32_t position = static_cast<uint32_t>(stack_.size());
    const uint32_t kinds = KindsOf(name, space);
    for (int k = 0; k < kKindCount; ++k)
      if (kinds & (1u << k)) byKind_[k].push_back(position);
    if (space == Space::kHtml) htmlByName_[HtmlKey(name)].push_back(position);
    anyByName_[name].push_back(position);
    stack_.push_back({name, kinds, space, htmlInside});
  }

  // Takes the innermost element off; with writeEnd its end tag goes into the page, so that the
  // parser closes it too.
  void Pop(bool writeEnd) {
    Entry& entry = stack_.back();
    // An end tag for the form would also clear the parser's note of the open form, which decides
    // whether a later form opens at all; whatever ends here takes the form with it.
    const bool openForm = entry.space == Space::kHtml && entry.name == "form" && formOpen_;
    if (writeEnd && !openForm) WriteEnd(WrittenName(entry.name, entry.space));
    for (int k = 0; k < kKindCount; ++k)
      if (entry.kinds & (1u << k)) byKind_[k].pop_back();
    if (entry.space == Space::kHtml) Forget(htmlByName_, HtmlKey(entry.name));
    Forget(anyByName_, entry.name);
    stack_.pop_back();
  }

  static void Forget(std::unordered_map<std::string, std::vector<uint32_t>>& byName, const std::string& name) {
    auto found = byName.find(name);
    found->second.pop_back();
    if (found->second.empty()) byName.erase(found);
  }

  // Closes every element above the one at `element`, writing their end tags.
  void PopAbove(int element) {
    while (static_cast<int>(stack_.size()) > element + 1) Pop(true);
  }

  void CloseThrough(int element, bool writeEnd) {
    if (element < 0) return;
    PopAbove(element);
    Pop(writeEnd);
  }

  static uint32_t KindsOf(const std::string& name, Space space) {
    uint32_t kinds = 0;
    auto set = [&kinds](Kind k) { kinds |= 1u << k; };
    if (space == Space::kHtml) {
      const uint32_t traits = TraitsOf(name);
      set(kHtmlKind);
      if (traits & kSpecial) set(kSpecialKind);
      if (traits & kScopeBoundary) {
        set(kScopeKind);
        set(kListScopeKind);
        set(kButtonScopeKind);
      }
      if (traits & kListBoundary) set(kListScopeKind);
      if (traits & kButtonBoundary) set(kButtonScopeKind);
      if (traits & kTableBoundary) set(kTableScopeKind);
      if ((traits & kSpecial) && name != "address" && name != "div" && name != "p") set(kLiStopKind);
      if (traits & kHeading) set(kHeadingKind);
      if (traits & kSetsMode) set(kModeKind);
      return kinds;
    }
    // SVG and MathML elements that hold HTML or text stop searches and scopes as special elements do.
    if (HoldsHtmlOrText(space, name)) {
      set(kSpecialKind);
      set(kScopeKind);
      set(kListScopeKind);
      set(kButtonScopeKind);
      set(kLiStopKind);
    }
    return kinds;
  }

  // ---- Writing -----------------------------------------------------------------------------

  void Write(std::string_view text) {
    out_ += text;
    afterPre_ = false;
  }

  // Text read in the page's data state: written as it stands, entities and all.
  void WriteText(std::string_view text) { Write(text); }

  // Text that was read where no markup counts, written so that none does.
  void WriteEscaped(std::string_view text) {
    for (char c : text) {
      if (c == '<')
        out_ += "&lt;";
      else if (c == '&')
        out_ += "&amp;";
      else if (c == '\0')
        out_ += "&#xFFFD;";
      else
        out_ += c;
    }
    afterPre_ = false;
  }

  // A start tag without attributes, but for the one the parser reads on annotation-xml.
  void WriteStart(const Tag& tag) {
    out_ += '<';
    out_ += tag.name;
    if (tag.name == "annotation-xml" && tag.htmlEncoding) out_ += " encoding=\"text/html\"";
    out_ += '>';
    afterPre_ = tag.name == "pre" || tag.name == "listing";
  }

  void WriteEnd(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += '>';
    afterPre_ = false;
  }

  void WriteComment() { Write("<!---->"); }

  // Stands where a tag was dropped: a comment where the text on either side could otherwise run
  // together into a character reference ("&am" and "p;" must not become "&amp;"), and right after
  // a pre, whose first line break the parser drops only when it comes next.
  void WriteSeparator() {
    if (afterPre_ || EndsInReference()) WriteComment();
  }

  bool EndsInReference() const {
    for (size_t i = out_.size(), seen = 0; i > 0 && seen <= kLongestReference; --i, ++seen) {
      const char c = out_[i - 1];
      if (c == '&') return true;
      if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '#') return false;
    }
    return false;
  }

  // The longest name of a character reference ("&CounterClockwiseContourIntegral;").
  static constexpr size_t kLongestReference = 32;

  std::string_view in_;
  std::string out_;
  bool afterPre_ = false;
  bool formOpen_ = false;  // the parser's form pointer is set: it ignores another form
  std::vector<Entry> stack_;
  std::array<std::vector<uint32_t>, kKindCount> byKind_;
  std::unordered_map<std::string, std::vector<uint32_t>> htmlByName_;
  std::unordered_map<std::string, std::vector<uint32_t>> anyByName_;
};

}  // namespace

std::string BoundHtmlNesting(std::string_view html) { return Rewriter(html).Run(); }

}  // namespace ravo
