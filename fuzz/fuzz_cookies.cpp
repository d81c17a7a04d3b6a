// Feeds arbitrary cookie texts and header blocks to the text helpers and checks the properties the
// request routines rely on. The input is the old cookie text, a NUL, then the received cookies.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/Gbk.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"

namespace {

void Require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
  }
}

bool HasSpace(std::string_view text) {
  return text.find(' ') != std::string_view::npos || text.find("\xE3\x80\x80") != std::string_view::npos;
}

std::string Merge(std::string old, std::string received) {
  return ravo::MergeCookies(old, received);
}

void CheckMerge(const std::string& oldIn, const std::string& receivedIn) {
  std::string old = oldIn;
  std::string received = receivedIn;
  const std::string merged = ravo::MergeCookies(old, received);

  Require(old == merged, "the old text is replaced by the result");
  Require(!HasSpace(received), "the received text is left without spaces");

  std::vector<std::string_view> pieces = ravo::SplitText(merged, "; ");
  std::set<std::string_view> distinct(pieces.begin(), pieces.end());
  Require(distinct.size() == pieces.size(), "no pair appears twice");
  for (std::string_view piece : pieces) {
    Require(!HasSpace(piece), "pairs hold no spaces");
    Require(!piece.ends_with("=deleted"), "no deleted pair survives");
    Require(piece.find(';') == std::string_view::npos, "pairs hold no separator");
  }

  // A cookie the reply just sent replaces every older value of that name.
  std::set<std::string_view> receivedPairs, receivedNames;
  for (std::string_view pair : ravo::SplitText(received, ";")) {
    receivedPairs.insert(pair);
    receivedNames.insert(ravo::CookieName(pair));
    if (!pair.empty() && !pair.ends_with("=deleted")) {
      Require(distinct.count(pair) == 1, "every received pair is kept");
    }
  }
  for (std::string_view piece : pieces) {
    if (receivedNames.count(ravo::CookieName(piece))) {
      Require(receivedPairs.count(piece) == 1, "an older value of a received name is gone");
    }
  }

  // A reply without cookies still rewrites the text; once rewritten, it stays as it is.
  const std::string settled = Merge(merged, "");
  Require(Merge(settled, "") == settled, "merging with nothing is stable");
}

void CheckHeaders(const std::string& block) {
  const std::string once = ravo::NormalizeHeaders(block);
  size_t kept = 0;
  for (std::string_view line : ravo::SplitText(block, "\r\n")) {
    if (line.find(": ") != std::string_view::npos) ++kept;
  }
  std::vector<std::string_view> lines = ravo::SplitText(once, "\r\n");
  Require(lines.size() == kept, "one line out for every line holding \": \"");
  bool nameEndsInHyphen = false;
  for (std::string_view line : lines) {
    Require(line.find(": ") != std::string_view::npos, "every line holds \": \"");
    if (ravo::TextBefore(line, ": ").ends_with('-')) nameEndsInHyphen = true;
  }
  const std::string twice = ravo::NormalizeHeaders(once);
  Require(ravo::SplitText(twice, "\r\n").size() == kept, "a second pass keeps every line");
  // A name ending in "-" loses one trailing "-" per pass (its last piece is empty, and an empty last
  // piece does not count), so only names without one are settled after the first pass.
  if (!nameEndsInHyphen) Require(twice == once, "normalising is idempotent");
}

// The received part read as a reply's header lines, one per LF: the cookies they set join the
// session, and the QR login's token is then read back out of it.
void CheckSetCookieLines(const std::string& block) {
  std::vector<std::string> lines;
  for (std::string_view line : ravo::SplitText(block, "\n")) lines.emplace_back(line);
  const std::string received = ravo::ReceivedCookies(lines);
  size_t setters = 0;
  for (const std::string& line : lines) setters += ravo::TextBefore(line, ": ") == "Set-Cookie";
  Require(ravo::SplitText(received, "; ").size() <= setters, "one cookie at most per Set-Cookie line");

  ravo::CookieJar jar;
  jar.Merge(received);
  const std::string token = jar.Value("wlfstk_smdl", 32);
  Require(token.size() <= 32 && token.find(';') == std::string::npos, "the token is one cookie's value, cut to 32");
  if (!token.empty()) Require(jar.Text().find("wlfstk_smdl=" + token) != std::string::npos, "the token is in the session");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  const std::string old = input.substr(0, nul);
  const std::string received = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  // Raw bytes first: whatever arrives must not crash or read out of bounds.
  Merge(old, received);
  ravo::NormalizeHeaders(input);
  ravo::TextBetween(input, "#引号", ";");
  ravo::AllTextsBetween(input, "=", ";");

  // The properties hold for the program's texts, which are always valid UTF-8: removing a space
  // from broken bytes can join the bytes around it into a new one.
  CheckMerge(ravo::SanitizeUtf8(old), ravo::SanitizeUtf8(received));
  CheckHeaders(ravo::SanitizeUtf8(input));
  CheckSetCookieLines(ravo::SanitizeUtf8(received));
  return 0;
}
