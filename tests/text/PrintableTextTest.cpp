// Outside text made fit for a terminal: every control character goes, whatever its encoding, and
// the text around it stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "text/PrintableText.h"

namespace ravo {
namespace {

TEST(PrintableTextTest, ControlsGoAndTheRestStays) {
  struct Case {
    std::string in;
    std::string folded;  // LineFeeds::Fold
    std::string kept;    // LineFeeds::Keep
  };
  const Case cases[] = {
      {"获得5京豆", "获得5京豆", "获得5京豆"},
      // A title change and a clipboard write, as decoded from a page's character references.
      {"签到\x1b]0;pwned\x07成功", "签到]0;pwned成功", "签到]0;pwned成功"},
      {"\x1b]52;c;aGk=\x1b\\x", "]52;c;aGk=\\x", "]52;c;aGk=\\x"},
      {"a\tb", "a b", "a b"},
      {"one\r\ntwo\n", "one two ", "one\ntwo\n"},
      {std::string("nul\0end", 7), "nulend", "nulend"},
      {"del\x7f", "del", "del"},
      // C1 controls as UTF-8 (U+009B is CSI, U+0085 next line), next to their printable neighbours.
      {"\xc2\x9b" "31m\xc2\x85\xc2\xa0\xc2\x7f", "31m\xc2\xa0\xef\xbf\xbd", "31m\xc2\xa0\xef\xbf\xbd"},
      // Bytes that are no UTF-8: a lone C1 byte, an overlong ESC, a surrogate, a cut sequence.
      {"\x9b" "2J", "\xef\xbf\xbd" "2J", "\xef\xbf\xbd" "2J"},
      {"\xc0\x9b", "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xe4\xba", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"\xf0\x9f\x98\x80 \xe2\x80\xae", "\xf0\x9f\x98\x80 \xe2\x80\xae", "\xf0\x9f\x98\x80 \xe2\x80\xae"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(c.folded, PrintableText(c.in));
    EXPECT_EQ(c.kept, PrintableText(c.in, LineFeeds::Keep));
  }
}

TEST(PrintableTextTest, APieceEndsBeforeACharacterCutShort) {
  const std::string text = "京\xf0\x9f\x98\x80";  // three bytes, then four
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const size_t expected = cut == 3 || cut == 7 ? cut : cut < 3 ? 0 : 3;
    EXPECT_EQ(expected, WholeCharactersLength(std::string_view(text).substr(0, cut))) << cut;
  }
  // A broken sequence is not waited for: it will never be whole.
  EXPECT_EQ(2u, WholeCharactersLength("\xe4\x41"));
  EXPECT_EQ(1u, WholeCharactersLength("\xff"));
}

}  // namespace
}  // namespace ravo
