#include "signin/SignInApi.h"

#include <gumbo.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/RegexObject.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "session/StoreSession.h"
#include "text/TextHelpers.h"
#include "signin/HtmlNesting.h"

namespace ravo {
namespace {

constexpr std::string_view kResultBlockStart = "<div class=\"big\">";
constexpr std::string_view kResultBlockEnd = "</div>";

// The rendered text of a parsed fragment, after the outer-text rules of browsers: inline white
// space collapses to one space and disappears at line ends, block elements stand on lines of their
// own (paragraphs with an empty line around them), a <br> always breaks the line, table cells are
// parted by tabs. Breaks that blocks ask for at the very start or end are dropped; those of <br>
// stay.
class OuterText {
 public:
  std::string Take(const GumboNode* root) {
    Walk(root);
    std::string text;
    bool seenText = false;
    int breaks = 0;
    for (const Item& item : items_) {
      if (item.breaks > 0) {
        breaks = std::max(breaks, item.breaks);
        continue;
      }
      if (item.text.empty()) continue;
      if (seenText) text.append(static_cast<size_t>(breaks), '\n');
      breaks = 0;
      seenText = true;
      text += item.text;
    }
    return text;
  }

 private:
  struct Item {
    std::string text;  // empty for a break request
    int breaks = 0;
  };

  static bool Skipped(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_NOSCRIPT: case GUMBO_TAG_TEMPLATE:
      case GUMBO_TAG_HEAD: case GUMBO_TAG_TITLE: case GUMBO_TAG_IFRAME: case GUMBO_TAG_TEXTAREA:
      case GUMBO_TAG_SELECT: case GUMBO_TAG_OBJECT:
        return true;
      default:
        return false;
    }
  }

  // The line breaks a block element asks for before and after itself; 0 for inline elements.
  static int BlockBreaks(GumboTag tag) {
    switch (tag) {
      case GUMBO_TAG_P:
        return 2;
      case GUMBO_TAG_DIV: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_LI: case GUMBO_TAG_DL:
      case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3:
      case GUMBO_TAG_H4: case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_TABLE: case GUMBO_TAG_TR:
      case GUMBO_TAG_CAPTION: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_PRE: case GUMBO_TAG_ADDRESS:
      case GUMBO_TAG_CENTER: case GUMBO_TAG_SECTION: case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE:
      case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_MAIN:
      case GUMBO_TAG_FORM: case GUMBO_TAG_FIELDSET: case GUMBO_TAG_LEGEND: case GUMBO_TAG_FIGURE:
      case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_HR: case GUMBO_TAG_BODY: case GUMBO_TAG_LISTING:
      case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_DETAILS: case GUMBO_TAG_SUMMARY: case GUMBO_TAG_DIR:
      case GUMBO_TAG_MENU:
        return 1;
      default:
        return 0;
    }
  }

  static bool Preformatted(GumboTag tag) {
    return tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_LISTING || tag == GUMBO_TAG_PLAINTEXT;
  }

  void RequireBreaks(int count) {
    items_.push_back({{}, count});
    lineHasText_ = false;
    spacePending_ = false;
  }

  void Emit(std::string_view text) {
    if (items_.empty() || items_.back().breaks > 0) items_.push_back({});
    items_.back().text += text;
  }

  void AddText(std::string_view text) {
    if (preformatted_ > 0) {
      Emit(text);
      lineHasText_ = !text.empty() && text.back() != '\n';
      return;
    }
    for (char c : text) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        spacePending_ = true;
        continue;
      }
      if (spacePending_ && lineHasText_) Emit(" ");
      spacePending_ = false;
      lineHasText_ = true;
      Emit(std::string_view(&c, 1));
    }
  }

  // Goes through the tree with a stack of its own: how deep a tree is is up to the page.
  void Walk(const GumboNode* root) {
    struct Open {
      const GumboNode* element;
      unsigned next;  // the child to visit next
    };
    std::vector<Open> open;
    if (Enter(root)) open.push_back({root, 0});
    while (!open.empty()) {
      const GumboNode* element = open.back().element;
      const GumboVector& children = element->v.element.children;
      if (open.back().next < children.length) {
        const auto* child = static_cast<const GumboNode*>(children.data[open.back().next++]);
        if (Enter(child)) open.push_back({child, 0});
      } else {
        Leave(element);
        open.pop_back();
      }
    }
  }

  // Takes in a node; true for an element whose children are to be visited, and left after them.
  bool Enter(const GumboNode* node) {
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        AddText(node->v.text.text);
        return false;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        break;
      default:
        return false;
    }
    const GumboTag tag = node->v.element.tag;
    if (Skipped(tag)) return false;
    if (tag == GUMBO_TAG_BR) {
      Emit("\n");
      lineHasText_ = false;
      spacePending_ = false;
      return false;
    }
    const int breaks = BlockBreaks(tag);
    if (breaks > 0) RequireBreaks(breaks);
    if (Preformatted(tag)) ++preformatted_;
    return true;
  }

  void Leave(const GumboNode* node) {
    const GumboTag tag = node->v.element.tag;
    if (Preformatted(tag)) --preformatted_;
    const int breaks = BlockBreaks(tag);
    if (breaks > 0) RequireBreaks(breaks);
    // Cells of a row are parted by a tab.
    if ((tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) && HasCellAfter(node)) {
      Emit("\t");
      lineHasText_ = false;
      spacePending_ = false;
    }
  }

  static bool HasCellAfter(const GumboNode* cell) {
    const GumboNode* parent = cell->parent;
    if (parent == nullptr || parent->type != GUMBO_NODE_ELEMENT) return false;
    const GumboVector& siblings = parent->v.element.children;
    for (unsigned i = cell->index_within_parent + 1; i < siblings.length; ++i) {
      const auto* sibling = static_cast<const GumboNode*>(siblings.data[i]);
      if (sibling->type == GUMBO_NODE_ELEMENT &&
          (sibling->v.element.tag == GUMBO_TAG_TD || sibling->v.element.tag == GUMBO_TAG_TH))
        return true;
    }
    return false;
  }

  std::vector<Item> items_;
  bool lineHasText_ = false;
  bool spacePending_ = false;
  int preformatted_ = 0;
};

}  // namespace

std::string HtmlToPlainText(std::string_view html) {
  GumboOptions options = kGumboDefaultOptions;
  // Parsed as the content of a body element, as when the fragment becomes a body's inner HTML.
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Nothing reads the parse errors, and recording one copies the whole stack of open elements.
  options.max_errors = 0;
  const std::string source = BoundHtmlNesting(AnsiToUtf8(html));
  GumboOutput* output = gumbo_parse_with_options(&options, source.data(), source.size());
  if (output == nullptr) return {};
  // A numeric reference beyond Unicode comes out of the parser as a stray byte; it reads as the
  // replacement character, as in a browser.
  std::string text = SanitizeUtf8(OuterText().Take(output->root));
  gumbo_destroy_output(&options, output);

  std::string result;
  result.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      result += "\r\n";
    } else if (text.compare(i, 2, "\xC2\xA0") == 0) {
      // A no-break space has no place in the local code page; it becomes a plain space there.
      result += ' ';
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

std::string RemoveBlankLines(std::string& text) {
  if (text.compare(0, 2, "\r\n") == 0) text.erase(0, 2);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.erase(text.size() - 2);
  RegexObject regex;
  regex.Create("\\n\\s*\\r", text);
  return regex.Replace("");
}

std::string SignInResultOfPage(std::string_view page) {
  std::string block = TextBetween(page, kResultBlockStart, kResultBlockEnd);
  std::string text = HtmlToPlainText(block);
  text = RemoveBlankLines(text);
  RemoveSpaces(text);
  return text.empty() ? std::string(kNoPrize) : text;
}

SignInOutcome SignInShop(StoreSession& session, std::string_view shopId) {
  const std::string id = UrlValue(shopId);
  const WebReply reply = session.Get(HostRole::MallHost, "/shopSign-" + id + ".html");
  const std::string page = Utf8ToAnsi(reply.body);
  // A page without the result block is still the Part's "nothing won", unless it asks for a
  // verification instead.
  const size_t block = page.find(kResultBlockStart);
  const bool hasBlock = block != std::string::npos && page.find(kResultBlockEnd, block) != std::string::npos;
  ReplyKind kind = ClassifyReply(reply, page, hasBlock);
  if (kind != ReplyKind::Answered || reply.status != 200)
    return {SignInResult::Failed, {}, kind == ReplyKind::Answered ? ReplyKind::Failed : kind};
  std::string text = SignInResultOfPage(page);
  if (text == kNoPrize) return {SignInResult::NoPrize, {}, kind};
  return {SignInResult::Yielded, std::move(text), kind};
}

}  // namespace ravo
