// The shop sign-in page is the store's HTML. Its result block, whatever the page holds, must come
// out as the row text of a sign-in: never empty, valid UTF-8, without spaces. The whole input is
// also rendered as a fragment, since the block's end marker keeps much markup out of the block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "text/Encoding.h"
#include "text/Gbk.h"
#include "signin/SignInApi.h"

using ravo::fuzz::Contains;
using ravo::fuzz::Require;

namespace {

void CheckPlainText(std::string_view html, const std::string& text) {
  Require(ravo::IsValidUtf8(text), "plain text is valid UTF-8");
  Require(!Contains(text, "\xC2\xA0"), "no no-break space is left");
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    Require(at > 0 && text[at - 1] == '\r', "every line ends in CR LF");
  // Markup can add breaks and entities expand, but only by a fixed factor of the input.
  Require(text.size() <= 16 * html.size() + 64, "plain text grows at most linearly");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The page as the sign-in reads it: the reply decoded as UTF-8.
  const std::string row = ravo::SignInResultOfPage(ravo::Utf8ToAnsi(input));
  Require(!row.empty(), "a sign-in always has a row text");
  Require(ravo::IsValidUtf8(row), "the row text is valid UTF-8");
  Require(!Contains(row, " ") && !Contains(row, "\xE3\x80\x80"), "the row text has no spaces");

  CheckPlainText(input, ravo::HtmlToPlainText(input));

  std::string lines(input.substr(0, input.find('\0')));
  lines = ravo::SanitizeUtf8(lines);
  const std::string kept = ravo::RemoveBlankLines(lines);
  Require(kept.size() <= lines.size(), "removing blank lines never adds text");
  Require(ravo::IsValidUtf8(kept), "removing blank lines keeps valid UTF-8");
  return 0;
}
