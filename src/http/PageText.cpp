#include "http/PageText.h"

#include "data/RegexObject.h"
#include "text/Gbk.h"
#include "text/TextHelpers.h"

namespace ravo {
namespace {

std::string DeclaredCharset(std::string_view bodyText) {
  RegexObject regex;
  if (!regex.Create("<meta.+?charset=[^\\w]?([-\\w]+)", std::string(bodyText.substr(0, 1024))))
    return {};
  return regex.SubMatchText(1, 1);
}

}  // namespace

std::string PageBodyText(std::string_view body) {
  std::string_view bytes = body.substr(0, body.find('\0'));
  std::string charset = DeclaredCharset(bytes);
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    bool known = false;
    std::string decoded = CharsetToUtf8(bytes, charset, &known);
    // iconv's readers of UTF-8 and of the UCS forms hand on code points beyond U+10FFFF as they
    // came, so a page could bring malformed text in through its declared charset.
    if (known) return SanitizeUtf8(decoded);
  }
  return GbkToUtf8(bytes);
}

}  // namespace ravo
