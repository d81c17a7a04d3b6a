#include "http/SessionRequest.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>

#include "http/HttpTransport.h"
#include "text/TextHelpers.h"

namespace ravo {

namespace {

struct DefaultLine {
  std::string_view name;
  std::string_view value;  // empty: the request's own URL (a Referer)
  bool anyCase;            // a caller's line of this name in any case stops the default
  bool postOnly;
};

constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::string_view kForm = "application/x-www-form-urlencoded";

// The store's API answers what it always saw from its own pages' scripts; the publisher and the
// picture hosts the same lines with the agent last; the feed pages a browser's own page request.
constexpr DefaultLine kStoreLines[] = {{"Accept", "*/*", false, false},
                                       {"Referer", "", false, false},
                                       {"Accept-Language", "zh-cn", false, false},
                                       {"User-Agent", kAgent, false, false},
                                       {"Content-Type", kForm, false, true}};
constexpr DefaultLine kPlainLines[] = {{"Accept", "*/*", false, false},
                                       {"Referer", "", false, false},
                                       {"Accept-Language", "zh-cn", false, false},
                                       {"Content-Type", kForm, true, true},
                                       {"User-Agent", kAgent, true, false}};
constexpr DefaultLine kPageLines[] = {
    {"User-Agent", "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)", true, false},
    {"Accept", "text/html, application/xhtml+xml, */*", true, false},
    {"Accept-Encoding", "gbk, GB2312", true, false},
    {"Accept-Language", "zh-cn", true, false},
    {"Content-Type", kForm, false, true},
    {"Cache-Control", "no-cache", true, false}};

std::span<const DefaultLine> DefaultsOf(HeaderSet set) {
  switch (set) {
    case HeaderSet::Plain: return kPlainLines;
    case HeaderSet::Page: return kPageLines;
    case HeaderSet::Store: break;
  }
  return kStoreLines;
}

bool Mentions(std::string_view block, std::string_view name, bool anyCase) {
  const std::string marker = std::string(name) + ":";
  if (!anyCase) return block.find(marker) != std::string_view::npos;
  return AsciiLower(block).find(AsciiLower(marker)) != std::string::npos;
}

}  // namespace

std::vector<std::string> RequestHeaderLines(std::string_view url, int method, std::string_view extraHeaders,
                                            HeaderSet set) {
  std::string headers(extraHeaders);
  for (const DefaultLine& d : DefaultsOf(set)) {
    if (d.postOnly && method != kPost) continue;
    if (Mentions(headers, d.name, d.anyCase)) continue;
    headers.append("\r\n").append(d.name).append(": ").append(d.value.empty() ? url : d.value);
  }
  const std::string normalized = NormalizeHeaders(headers);
  std::vector<std::string> lines;
  for (std::string_view piece : SplitText(normalized, "\r\n")) {
    if (piece.empty()) continue;
    std::string line = HeaderName(piece) + ": " + TextAfterColon(piece);
    // A page request sends a name given twice once, with its last value, as a browser's header
    // table does; the store's requests send every line they were given.
    if (set == HeaderSet::Page) {
      const std::string name = AsciiLower(HeaderName(piece));
      auto same = std::find_if(lines.begin(), lines.end(),
                               [&name](const std::string& l) { return AsciiLower(HeaderName(l)) == name; });
      if (same != lines.end()) {
        *same = std::move(line);
        continue;
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// "Set-Cookie: a=1; Path=/" followed by "Set-Cookie: b=2" gives "a=1; b=2". A line counts only
// when the text before its first ": " is exactly "Set-Cookie", case included.
std::string ReceivedCookies(const std::vector<std::string>& setCookieLines) {
  std::string received;
  for (const std::string& line : setCookieLines) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    std::string cookie;
    if (line.find(';') != std::string::npos) {
      cookie = std::string(TrimSpaces(TextBetween(line, "Set-Cookie:", ";")));
    } else {
      std::string rest = line;
      // 11 is the length of "Set-Cookie:".
      for (size_t at; (at = rest.find("Set-Cookie:")) != std::string::npos;) rest.erase(at, 11);
      cookie = std::string(TrimSpaces(rest));
    }
    received.append(cookie).append("; ");
  }
  if (!received.empty()) received.resize(received.size() - 2);
  return received;
}

// The merge runs on a copy, so a refused result leaves text_ untouched. The lock covers reading,
// merging and storing, otherwise two replies arriving together could lose one's cookies.
bool CookieJar::Merge(std::string received) {
  std::lock_guard lock(mutex_);
  std::string merged = text_;
  MergeCookies(merged, received);
  if (merged.size() > kMaxCookieTextBytes) return false;
  text_ = std::move(merged);
  return true;
}

std::string CookieJar::Value(std::string_view name, size_t length) const {
  const std::string lead = std::string(name) + "=";
  std::lock_guard lock(mutex_);
  for (size_t at = text_.find(lead); at != std::string::npos; at = text_.find(lead, at + 1)) {
    // A hit inside a longer name is skipped: looking for "id" in "uid=5; id=7" passes over the
    // first "id=" and returns "7".
    if (at != 0 && text_[at - 1] != ' ' && text_[at - 1] != ';') continue;
    const size_t start = at + lead.size();
    const size_t end = std::min(text_.find(';', start), text_.size());
    return text_.substr(start, std::min(end - start, length));
  }
  return {};
}

}  // namespace ravo
