#include "http/SessionRequest.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "http/HttpTransport.h"
#include "text/TextHelpers.h"

namespace ravo {

namespace {

constexpr std::string_view kUserAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

void AppendWhenAbsent(std::string& headers, std::string_view marker, std::string_view line) {
  if (headers.find(marker) == std::string::npos) headers.append("\r\n").append(line);
}

std::vector<std::string> SplitLines(const std::string& block) {
  std::vector<std::string> lines;
  for (std::string_view piece : SplitText(block, "\r\n"))
    if (!piece.empty()) lines.emplace_back(piece);
  return lines;
}

}  // namespace

std::vector<std::string> SessionRequestHeaders(std::string_view url, int method,
                                               std::string_view extraHeaders) {
  std::string headers(extraHeaders);
  AppendWhenAbsent(headers, "Accept:", "Accept: */*");
  AppendWhenAbsent(headers, "Referer:", "Referer: " + std::string(url));
  AppendWhenAbsent(headers, "Accept-Language:", "Accept-Language: zh-cn");
  AppendWhenAbsent(headers, "User-Agent:", "User-Agent: " + std::string(kUserAgent));
  if (method == kPost)
    AppendWhenAbsent(headers, "Content-Type:", "Content-Type: application/x-www-form-urlencoded");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(NormalizeHeaders(headers)))
    lines.push_back(HeaderName(line) + ": " + TextAfterColon(line));
  return lines;
}

std::string ReceivedCookies(const std::vector<std::string>& setCookieLines) {
  std::string received;
  for (const std::string& line : setCookieLines) {
    if (TextBefore(line, ": ") != "Set-Cookie") continue;
    std::string cookie;
    if (line.find(';') != std::string::npos) {
      cookie = std::string(TrimSpaces(TextBetween(line, "Set-Cookie:", ";")));
    } else {
      std::string rest = line;
      for (size_t at; (at = rest.find("Set-Cookie:")) != std::string::npos;) rest.erase(at, 11);
      cookie = std::string(TrimSpaces(rest));
    }
    received.append(cookie).append("; ");
  }
  if (!received.empty()) received.resize(received.size() - 2);
  return received;
}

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
    if (at != 0 && text_[at - 1] != ' ' && text_[at - 1] != ';') continue;
    const size_t start = at + lead.size();
    const size_t end = std::min(text_.find(';', start), text_.size());
    return text_.substr(start, std::min(end - start, length));
  }
  return {};
}

}  // namespace ravo
