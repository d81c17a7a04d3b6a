#include "session/StoreReply.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "data/JsonDoc.h"

namespace ravo {
namespace {

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

bool IsThrottleStatus(long status) { return status == 403 || status == 429 || status == 503; }

bool AsksForVerification(std::string_view text) {
  // Each of these asks the person to prove they are one; a carousel's "滑块" or a login box's
  // "captcha" script alone, which ordinary pages carry, does not.
  constexpr std::array<std::string_view, 4> kMarkers = {"安全验证", "滑动验证", "拖动滑块", "完成拼图"};
  if (std::any_of(kMarkers.begin(), kMarkers.end(), [text](std::string_view m) { return Contains(text, m); }))
    return true;
  if (!Contains(text, "验证")) return false;
  // The word in any letter case, as pages spell it in their scripts and class names.
  constexpr std::string_view kCaptcha = "captcha";
  const auto it = std::search(text.begin(), text.end(), kCaptcha.begin(), kCaptcha.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != text.end();
}

bool SaysTooFrequent(std::string_view text) {
  constexpr std::array<std::string_view, 4> kWords = {"频繁", "火爆", "太快", "稍后再试"};
  if (std::none_of(kWords.begin(), kWords.end(), [text](std::string_view w) { return Contains(text, w); }))
    return false;
  // Only a message of the store's interface: a page that happens to hold one of the words is not one.
  JsonDoc doc;
  return doc.Parse(text) && doc.TypeOf() == JsonDoc::kObject;
}

ReplyKind ClassifyReply(const WebReply& reply, std::string_view text, bool expected) {
  if (!reply.ok()) return ReplyKind::Failed;
  if (IsThrottleStatus(reply.status)) return ReplyKind::Throttled;
  if (expected) return ReplyKind::Answered;
  if (AsksForVerification(text) || SaysTooFrequent(text)) return ReplyKind::Throttled;
  return reply.status >= 200 && reply.status < 300 ? ReplyKind::Answered : ReplyKind::Failed;
}

}  // namespace ravo
