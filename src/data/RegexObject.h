#pragma once
// One regular expression run over one subject, then questioned about its matches.
//
// Pattern syntax is that of VBScript / JavaScript regular expressions (PCRE2 in UTF mode with the
// JavaScript escapes \uXXXX and \xXX): a dot matches anything but a line feed, \s includes CR and
// LF, \w and \d are ASCII, $ without the multi-line switch matches only at the very end. The
// subject may hold any bytes; matches never start or end inside an invalid UTF-8 sequence.
// Patterns run as machine code where the system allows memory that is writable and executable,
// else on PCRE2's interpreter, with the same matches.
#include <cstddef>
#include <string>
#include <vector>

namespace ravo {

class RegexObject {
 public:
  // Compiles `pattern` and collects its matches in `subject` (all of them with `global`, else the
  // first). Letter case is ignored unless `caseSensitive`; `multiLine` lets ^ and $ match at line
  // feeds; `quote` turns every "#引号" in the pattern into a double quote. False when the pattern
  // is rejected; the object then has no matches.
  bool Create(const std::string& pattern, const std::string& subject, bool caseSensitive = false,
              bool multiLine = true, bool global = true, bool quote = false);

  // The pattern of the last Create (after the quote switch), "" before the first.
  std::string PatternText() const;

  // The subject with every collected match replaced. In `replacement`, $1..$99 stand for a group,
  // $& for the match, $` and $' for the subject before and after it, $$ for "$"; a $ in any other
  // place is literal, as is a group number beyond the pattern's groups. "" after a rejected pattern.
  std::string Replace(const std::string& replacement) const;

  int MatchCount() const;

  // Match n and its group k, both counted from 1. Numbers outside the matches or groups, and
  // groups that took no part in the match, give "". `position` receives the byte offset of the
  // text in the subject, or -1 when there is none.
  std::string MatchText(int n, std::ptrdiff_t* position = nullptr) const;
  std::string SubMatchText(int n, int k, std::ptrdiff_t* position = nullptr) const;

  // The number of groups of the first match; 0 when nothing matched.
  int SubMatchCount() const;

 private:
  static constexpr std::size_t kUnset = static_cast<std::size_t>(-1);

  // Begin and end offsets of group g (0 = whole match) of match m, or kUnset.
  std::size_t Begin(std::size_t m, std::size_t g) const { return spans_[(m * (groups_ + 1) + g) * 2]; }
  std::size_t End(std::size_t m, std::size_t g) const { return spans_[(m * (groups_ + 1) + g) * 2 + 1]; }
  std::string Text(std::size_t m, std::size_t g, std::ptrdiff_t* position) const;

  bool created_ = false;
  bool compiled_ = false;
  std::string pattern_;
  std::string subject_;
  std::size_t groups_ = 0;
  std::size_t matches_ = 0;
  std::vector<std::size_t> spans_;  // (groups_ + 1) begin/end pairs per match
};

}  // namespace ravo
