#pragma once
// Text routines shared by the request routines and by every parser that cuts values out of a reply:
// marker extraction, header lines and blocks, and the session cookie text.
//
// All texts are UTF-8. Searches are plain byte searches, which in UTF-8 can never start inside a
// character, and they are case-sensitive. A "space" is U+0020 or the full-width U+3000 (the GBK pair
// A1 A1 of older texts); tabs, CR and LF are not spaces.
//
// Routines returning std::string_view return a view into their argument; keep the argument alive.
#include <string>
#include <string_view>
#include <vector>

namespace ravo {

// Pieces of `text` between occurrences of `separator`, left to right. An empty text gives no piece,
// two adjacent separators give an empty piece between them, and the piece after the last separator
// counts only when it is not empty (so "a;" is one piece, ";" is one empty piece). An empty
// separator never matches: a non-empty text is then one piece.
std::vector<std::string_view> SplitText(std::string_view text, std::string_view separator);

// `text` with the ASCII letters in lower case.
std::string AsciiLower(std::string_view text);

// `text` without the spaces at both ends.
std::string_view TrimSpaces(std::string_view text);

// Removes every space from `text`, in place.
void RemoveSpaces(std::string& text);

// The text between the first `left` marker and the next `right` marker after it; empty when either
// is missing. In both markers "#引号" stands for a double quote, so a caller can write markers that
// contain quotes. An empty marker is never found.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right);

// Every text between an occurrence of `left` and the next `right` after it, in order. The search for
// the next `left` starts right after the previous one (so pieces may overlap when `left` occurs inside
// a piece); the scan stops at the first marker not found. Nothing is trimmed.
std::vector<std::string> AllTextsBetween(std::string_view text, std::string_view left,
                                         std::string_view right);

// The text before the first occurrence of `marker`; empty when it is missing or empty.
std::string TextBefore(std::string_view text, std::string_view marker);

// The trimmed text before / after the first ":" of a header line; empty when there is no ":".
// A value holding further colons (a URL) stays whole.
std::string HeaderName(std::string_view line);
std::string TextAfterColon(std::string_view line);

// `text` with its first character upper-cased when that is an ASCII letter.
std::string CapitalizeFirst(std::string_view text);

// Rewrites a CR LF separated header block: lines without ": " go (empty lines too), every "-" piece
// of a name gets CapitalizeFirst, and a value that is empty or itself holds ": " is dropped, leaving
// "Name: ". Lines keep their order; there is no CR LF at the end.
std::string NormalizeHeaders(std::string_view block);

// The trimmed text before the first "=" of a cookie pair; the whole trimmed pair without "=".
std::string_view CookieName(std::string_view pair);

// `text` split at `separator` (SplitText) with only the first occurrence of each piece kept, joined
// with `separator` again.
std::string RemoveDuplicates(std::string_view text, std::string_view separator);

// Merges the cookies of a reply (`received`, pairs separated by ";") into the session cookie text
// `old` and returns the result, which also replaces `old`; `received` is replaced by its space-free
// form. Received pairs come first, in their order (two with one name both stay); then each older pair
// whose name no pair before it in that list has yet. Pairs ending in "=deleted" are dropped, which
// removes the cookie together with its older value, and no pair appears twice. Pairs are joined by "; ". The caller must hold both
// texts exclusively while this runs.
std::string MergeCookies(std::string& old, std::string& received);

}  // namespace ravo
