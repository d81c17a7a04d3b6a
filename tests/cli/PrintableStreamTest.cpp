// The terminal program's one writer: what is streamed loses its controls, even a character that
// arrives a byte at a time stays whole, and only the program's own sequences pass as they are.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/PrintableStream.h"

namespace ravo {
namespace {

TEST(PrintableStreamTest, StreamedTextIsCleanedAndOwnControlsPass) {
  std::ostringstream target;
  {
    PrintableStream out(target);
    for (char c : std::string("京\x1b]0;t\x07豆")) out << c;
    WriteControls(out, "\r\x1b[K");
    out << "\x1b[2J" << 5 << "\n";
    out << "\xe4\xba";  // cut short when the stream ends
  }
  EXPECT_EQ("京]0;t豆\r\x1b[K[2J5\n\xef\xbf\xbd", target.str());
}

}  // namespace
}  // namespace ravo
