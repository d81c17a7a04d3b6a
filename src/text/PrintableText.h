#pragma once
// Outside text on its way to a terminal. A store page, a file or a name may hold control characters
// (real ones, or character references a page decodes into them): ESC and BEL start sequences that
// set the window's title or write the clipboard, CR overwrites what is already shown. None of them
// belongs in what the program prints.
//
// Thread contract: plain functions, no state; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace ravo {

// What becomes of a line feed: kept where the text is several lines of its own (a message), folded
// into a space where it must stay on one (a shop's result after its id).
enum class LineFeeds { Keep, Fold };

// The text without C0 controls (U+0000-U+001F), DEL and C1 controls (U+0080-U+009F); a TAB
// becomes a space (a column count stays true), a line feed is kept or folded. A byte that starts no
// well-formed UTF-8 sequence becomes U+FFFD: a lone 0x9B is CSI to a terminal that reads bytes.
std::string PrintableText(std::string_view text, LineFeeds lineFeeds = LineFeeds::Fold);

// The length of the text's start that ends between characters: a UTF-8 sequence cut short at the
// end (well-formed so far) is left out, for a writer that gets its text in pieces.
std::size_t WholeCharactersLength(std::string_view text);

}  // namespace ravo
