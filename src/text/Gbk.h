#pragma once
// Conversions between the program's UTF-8 text and the GBK bytes of the settings file, of replies
// read in the local code page and of imported text files.
//
// Encoding goes through GB18030, which writes every character GBK can hold with GBK's own bytes and
// still has a form for the rest, so no character is ever lost to "?".
#include <string>
#include <string_view>

namespace ravo {

// GBK (or GB18030) bytes to UTF-8; a byte sequence that is not valid becomes U+FFFD.
std::string GbkToUtf8(std::string_view gbk);

// UTF-8 text to GBK bytes (GB18030 four-byte forms for characters outside GBK).
std::string Utf8ToGbk(std::string_view utf8);

// Bytes in any charset iconv knows to UTF-8; invalid sequences become U+FFFD. An unknown charset
// gives std::nullopt-like behaviour through `ok` = false and an empty result.
std::string CharsetToUtf8(std::string_view bytes, const std::string& charset, bool* ok = nullptr);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced by U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

}  // namespace ravo
