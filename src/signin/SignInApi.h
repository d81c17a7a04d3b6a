#pragma once
// Visiting a shop's sign-in page, which signs the account in, and reading what the sign-in yielded
// out of the page's result block.
#include <string>
#include <string_view>

#include "http/HostRoles.h"
#include "session/StoreReply.h"
#include "session/StoreSession.h"

namespace ravo {

// The row text of a sign-in that yielded nothing readable.
inline constexpr char kNoPrize[] = "未中奖";
// The row text of a sign-in whose page request failed: nothing is known of its result.
inline constexpr char kSignInFailed[] = "签到失败";

enum class SignInResult {
  Failed,   // the page never came (no answer, an error status, a throttled request): nothing is known of the sign-in
  NoPrize,  // the page came without a readable result
  Yielded,  // the page's result block said something: a real yield, worth reporting
};

struct SignInOutcome {
  SignInResult result = SignInResult::Failed;
  // What the result block said, for Yielded.
  std::string yield;
  // A throttled page is asked for again: the visit is a plain GET.
  ReplyKind kind = ReplyKind::Failed;
};

// Requests the sign-in page of the shop with the session cookies and reads the result block as
// plain text without blank lines and without spaces (as SignInResultOfPage does).
SignInOutcome SignInShop(StoreSession& session, std::string_view shopId);

// The result of a page: the text between the opening result block marker and the next "</div>",
// cleaned as SignInShop describes.
std::string SignInResultOfPage(std::string_view page);

// The text a browser gives as the outer text of an HTML fragment placed in a document's body: tags
// gone, entities decoded, white space collapsed, block elements and line breaks separated by CR LF.
std::string HtmlToPlainText(std::string_view html);

// Drops one CR LF at the start, then one at the end, then every run of blank lines between two
// line breaks. Changes `text` and returns the result.
std::string RemoveBlankLines(std::string& text);

}  // namespace ravo
