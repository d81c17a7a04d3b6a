#include "data/RegexObject.h"

#include <algorithm>
#include <memory>
#include <string_view>

// Must come before the include: it maps the generic pcre2_ names to the 8-bit library, which is
// why offsets count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace ravo {

namespace {

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextFree {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// JIT code runs on a stack of its own. The default 32 KiB is too little for patterns with many
// alternatives over big pages, so each thread keeps one growable stack (JIT stacks must not be
// shared between threads).
class MatchContext {
 public:
  MatchContext() : context_(pcre2_match_context_create(nullptr)), stack_(pcre2_jit_stack_create(32 * 1024, 1024 * 1024, nullptr)) {
    // With a null callback, PCRE2 takes the last argument as the stack itself. If either
    // allocation failed, matching goes on without this stack, as a null context means the
    // defaults.
    if (context_ != nullptr && stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
  }
  ~MatchContext() {
    pcre2_match_context_free(context_);
    pcre2_jit_stack_free(stack_);
  }
  // A copy would free the same context and stack twice.
  MatchContext(const MatchContext&) = delete;
  MatchContext& operator=(const MatchContext&) = delete;
  pcre2_match_context* get() const { return context_; }

 private:
  pcre2_match_context* context_;
  pcre2_jit_stack* stack_;
};

pcre2_match_context* ThreadMatchContext() {
  thread_local MatchContext context;
  return context.get();
}

// `from` must not be empty, or the search would find it at the same place forever. Inserted text
// is not searched again.
std::string ReplaceAll(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, copied)) {
    out.append(text, copied, at - copied).append(to);
    copied = at + from.size();
  }
  return out.append(text, copied, std::string::npos);
}

// The offset just past the character that starts at `at`.
std::size_t NextCharacter(const std::string& text, std::size_t at) {
  // Steps over the UTF-8 continuation bytes, so "é" (C3 A9) at 0 gives 2. At the end of the text
  // it gives size + 1, which is what stops the search loop in Create.
  ++at;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  return at;
}

}  // namespace

bool RegexObject::Create(const std::string& pattern, const std::string& subject, bool caseSensitive, bool multiLine,
                         bool global, bool quote) {
  created_ = true;
  compiled_ = false;
  groups_ = 0;
  matches_ = 0;
  spans_.clear();
  pattern_ = quote ? ReplaceAll(pattern, "#引号", "\"") : pattern;
  subject_ = subject;

  std::unique_ptr<pcre2_compile_context, CompileContextFree> compileContext(pcre2_compile_context_create(nullptr));
  if (!compileContext) return false;
  // A dot must stop at LF only (and ^/$ in multi-line mode work at LF), whatever PCRE2's build default.
  pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_LF);
  uint32_t options = PCRE2_UTF | PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C;
  if (!caseSensitive) options |= PCRE2_CASELESS;
  if (multiLine) options |= PCRE2_MULTILINE;

  std::unique_ptr<pcre2_code, CodeFree> code;
  std::unique_ptr<pcre2_match_data, MatchDataFree> data;
  bool machineCode = false;
  auto compile = [&](uint32_t extra, bool tryMachineCode) {
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(), options | extra,
                             &errorCode, &errorOffset, compileContext.get()));
    if (!code) return false;
    // Machine code needs memory that is both writable and executable. Where the system refuses it (a
    // service with MemoryDenyWriteExecute=, an SELinux policy without execmem) or PCRE2 was built
    // without a JIT, the compile fails and pcre2_match runs the interpreter on the same code: the
    // same matches, only slower. pcre2_jit_match would fail on such a code instead.
    machineCode = tryMachineCode && pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE) == 0;
    data.reset(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    return data != nullptr;
  };
  if (!compile(PCRE2_MATCH_INVALID_UTF, true)) return false;

  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject_.data());
  // The context only carries the JIT stack: the interpreter keeps its own frames on the heap.
  auto context = [&] { return machineCode ? ThreadMatchContext() : nullptr; };
  uint32_t searchOptions = 0;
  int found = 0;
  if (!machineCode) {
    // In invalid-UTF mode the interpreter checks the rest of the subject at every search, so that on
    // a long page its time would grow with the square of the matches. A valid subject is checked
    // once, by the first search, and then searched without the mode and without checks; only one
    // with invalid sequences keeps the mode.
    if (!compile(0, false)) return false;
    found = pcre2_match(code.get(), text, subject_.size(), 0, 0, data.get(), nullptr);
    if (found <= PCRE2_ERROR_UTF8_ERR1 && found >= PCRE2_ERROR_UTF8_ERR21) {
      if (!compile(PCRE2_MATCH_INVALID_UTF, false)) return false;
      found = pcre2_match(code.get(), text, subject_.size(), 0, 0, data.get(), nullptr);
    } else {
      searchOptions = PCRE2_NO_UTF_CHECK;
    }
  } else {
    found = pcre2_match(code.get(), text, subject_.size(), 0, 0, data.get(), context());
  }
  uint32_t captureCount = 0;
  pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captureCount);
  compiled_ = true;
  groups_ = captureCount;

  std::size_t start = 0;
  for (bool first = true; start <= subject_.size(); first = false) {
    if (!first) found = pcre2_match(code.get(), text, subject_.size(), start, searchOptions, data.get(), context());
    // Any failure (no match, or a match or depth limit hit by a runaway pattern) ends the search;
    // the matches found so far stay.
    if (found < 0) break;
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    for (std::size_t g = 0; g <= groups_; ++g) {
      const bool set = ovector[2 * g] != PCRE2_UNSET;
      spans_.push_back(set ? ovector[2 * g] : kUnset);
      spans_.push_back(set ? ovector[2 * g + 1] : kUnset);
    }
    ++matches_;
    if (!global) break;
    // As in JavaScript: after an empty match the next search starts one character further on.
    std::size_t next = ovector[1];
    if (ovector[1] <= ovector[0] || next <= start) next = NextCharacter(subject_, std::max<std::size_t>(ovector[1], start));
    start = next;
  }
  return true;
}

std::string RegexObject::PatternText() const { return created_ ? pattern_ : std::string(); }

int RegexObject::MatchCount() const { return static_cast<int>(matches_); }

int RegexObject::SubMatchCount() const { return matches_ > 0 ? static_cast<int>(groups_) : 0; }

// Both indexes count from 0 here, with g = 0 for the whole match. A group that matched empty text
// reports its real offset; only an unset one reports -1.
std::string RegexObject::Text(std::size_t m, std::size_t g, std::ptrdiff_t* position) const {
  const std::size_t begin = Begin(m, g);
  if (begin == kUnset) {
    if (position != nullptr) *position = -1;
    return {};
  }
  if (position != nullptr) *position = static_cast<std::ptrdiff_t>(begin);
  return subject_.substr(begin, End(m, g) - begin);
}

std::string RegexObject::MatchText(int n, std::ptrdiff_t* position) const {
  if (n < 1 || static_cast<std::size_t>(n) > matches_) {
    if (position != nullptr) *position = -1;
    return {};
  }
  return Text(static_cast<std::size_t>(n) - 1, 0, position);
}

std::string RegexObject::SubMatchText(int n, int k, std::ptrdiff_t* position) const {
  if (n < 1 || static_cast<std::size_t>(n) > matches_ || k < 1 || static_cast<std::size_t>(k) > groups_) {
    if (position != nullptr) *position = -1;
    return {};
  }
  return Text(static_cast<std::size_t>(n) - 1, static_cast<std::size_t>(k), position);
}

std::string RegexObject::Replace(const std::string& replacement) const {
  // Distinguishes a rejected pattern from one that merely found nothing, for which the subject
  // comes back unchanged.
  if (!compiled_) return {};
  std::string out;
  out.reserve(subject_.size());
  std::size_t copied = 0;
  for (std::size_t m = 0; m < matches_; ++m) {
    const std::size_t begin = Begin(m, 0), end = End(m, 0);
    // Copies the stretch between the previous match and this one. For \d on "a1b2" replaced by
    // "#", the pieces are "a", "#", "b", "#".
    out.append(subject_, copied, begin - copied);
    for (std::size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      // A $ at the end of the replacement has nothing to select, so it is literal.
      if (c != '$' || i + 1 == replacement.size()) {
        out += c;
        continue;
      }
      const char next = replacement[i + 1];
      if (next == '$') {
        out += '$';
        ++i;
      } else if (next == '&') {
        out.append(subject_, begin, end - begin);
        ++i;
      } else if (next == '`') {
        out.append(subject_, 0, begin);
        ++i;
      } else if (next == '\'') {
        out.append(subject_, end, std::string::npos);
        ++i;
      } else if (next >= '0' && next <= '9') {
        // Two digits win when they name a group, else one digit, else the text stays as it is.
        std::size_t group = 0, used = 0;
        // With 12 groups, $12 is group 12; with 3 groups it is group 1 followed by a literal 2.
        // $05 can name group 5, while $0 and $00 name nothing.
        if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
          const std::size_t two = static_cast<std::size_t>(next - '0') * 10 + static_cast<std::size_t>(replacement[i + 2] - '0');
          if (two >= 1 && two <= groups_) group = two, used = 2;
        }
        if (used == 0 && next != '0' && static_cast<std::size_t>(next - '0') <= groups_) {
          group = static_cast<std::size_t>(next - '0');
          used = 1;
        }
        if (used == 0) {
          // Only the $ is written here; the digits after it follow as ordinary characters on the
          // next passes.
          out += c;
          continue;
        }
        // An unset group inserts nothing, but its reference is still consumed.
        if (Begin(m, group) != kUnset) out.append(subject_, Begin(m, group), End(m, group) - Begin(m, group));
        i += used;
      } else {
        out += c;
      }
    }
    copied = end;
  }
  out.append(subject_, copied, std::string::npos);
  return out;
}

}  // namespace ravo
