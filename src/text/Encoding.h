#pragma once
// Reply bytes to the program's text, and percent-encoding of text for query strings and form bodies.
//
// The program's text is UTF-8 throughout, so decoding a UTF-8 reply never loses a character: there
// is no narrower code page in between that would turn characters into "?".
#include <string>
#include <string_view>

namespace ravo {

// A UTF-8 reply body as text: invalid sequences become U+FFFD and the text ends at the first NUL.
std::string Utf8ToAnsi(std::string_view bytes);

// The program's text as UTF-8 bytes: the text up to its first NUL, with any invalid sequence
// replaced by U+FFFD.
std::string AnsiToUtf8(std::string_view text);

// Percent-encodes the bytes of `text` (up to its first NUL): its UTF-8 bytes when `utf8` is on, its
// GBK bytes when off. With `keepUnreserved` on, "-", ".", digits and ASCII letters stay as they are;
// every other byte becomes "%" and two upper-case hex digits ("/" is %2F, "_" %5F, "~" %7E and a
// space %20, never "+").
std::string UrlEncode(std::string_view text, bool keepUnreserved, bool utf8);

// A value as it may stand in a URL or form: unchanged when it is plain digits, else its UTF-8 bytes
// percent-encoded, so that a value from an imported list or a reply never adds fields of its own.
std::string UrlValue(std::string_view value);

}  // namespace ravo
