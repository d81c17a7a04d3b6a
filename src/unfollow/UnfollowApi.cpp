#include "unfollow/UnfollowApi.h"

#include "data/JsonDoc.h"
#include "data/TimeText.h"
#include "text/Encoding.h"
#include "http/SessionRequest.h"
#include "text/TextHelpers.h"
#include "session/RunControl.h"
#include "session/StoreReply.h"

namespace ravo {
namespace {

constexpr size_t kBatchSize = 30;

// The store's own answer: it came with a success status and is one whole JSON value. An error page,
// a login page or a cut-off body is not.
std::optional<JsonDoc> StoreAnswer(const WebReply& reply) {
  if (!reply.ok() || reply.status < 200 || reply.status > 299) return std::nullopt;
  JsonDoc doc;
  if (!doc.Parse(reply.body)) return std::nullopt;
  return doc;
}

}  // namespace

// The kind of a reply that StoreAnswer read (`answer`), or could not. `expected` is the reply
// holding what the call looks for; any other JSON of the store may still be a throttling message.
ReplyKind KindOf(const WebReply& reply, bool answer, bool expected) {
  const ReplyKind kind = ClassifyReply(reply, Utf8ToAnsi(reply.body), expected);
  // Neither an error page nor a login page is the store's answer here.
  return kind == ReplyKind::Answered && !answer ? ReplyKind::Failed : kind;
}

FollowedShops ListFollowedShops(StoreSession& session) {
  const WebReply reply =
      session.Get(HostRole::FollowHost, "/follow/vender/qryCategories.do?qryKey=&_=" + TimestampText());
  const bool answer = StoreAnswer(reply).has_value();
  const bool lists = answer && reply.body.find("entityIdSet") != std::string::npos;
  FollowedShops shops{std::nullopt, KindOf(reply, answer, lists)};
  if (shops.kind != ReplyKind::Answered) return shops;
  if (answer) shops.ids = ParseFollowedShops(Utf8ToAnsi(reply.body));
  return shops;
}

std::string ParseFollowedShops(std::string_view text) {
  if (text.find("entityIdSet") == std::string_view::npos) return std::string(kNoFollowedShops);
  // Lists [1,2] and [3] in two categories give "1,2,3".
  return JoinTexts(AllTextsBetween(text, "entityIdSet\":[", "]"), ",");
}

std::string JoinTexts(const std::vector<std::string>& texts, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += texts[i];
  }
  return joined;
}

std::vector<std::string> UnfollowBatches(std::string_view ids) {
  // The pieces are views into ids, so they are copied into the batches before returning.
  std::vector<std::string_view> pieces = SplitText(ids, ",");
  // Up to one batch's worth goes out as it came, even an empty list or one with empty pieces.
  if (pieces.size() <= kBatchSize) return {std::string(ids)};
  std::vector<std::string> batches;
  for (size_t i = 0; i < pieces.size(); ++i) {
    // A new batch starts at every multiple of 30: 65 ids open batches at 0, 30 and 60, holding 30,
    // 30 and 5.
    if (i % kBatchSize == 0) batches.emplace_back();
    else batches.back() += ",";
    batches.back() += pieces[i];
  }
  return batches;
}

UnfollowCount UnfollowInBatches(StoreSession& session, std::string_view ids, const StopToken& stop, Pacing* pacing,
                                const std::function<void(const std::string& batch)>& taken) {
  Pacing own;
  Pacing& pace = pacing != nullptr ? *pacing : own;
  const int total = static_cast<int>(SplitText(ids, ",").size());
  UnfollowCount count;
  for (const std::string& batch : UnfollowBatches(ids)) {
    int shops = static_cast<int>(SplitText(batch, ",").size());
    const BatchUnfollowReply reply = BatchUnfollow(session, batch);
    (reply.taken ? count.unfollowed : count.failed) += shops;
    if (reply.taken && taken) taken(batch);
    if (pace.After(reply.kind, stop, Pacing::Request::Change) == Pacing::Step::Stop) {
      count.halted = pace.Halt(count.unfollowed + count.failed, total);
      break;
    }
  }
  return count;
}

BatchUnfollowReply BatchUnfollow(StoreSession& session, std::string_view batch) {
  // The ids come from the store's own reply, but each is still a value of the form: only the commas
  // between them are the store's syntax.
  std::string body = "venderIds=";
  bool first = true;
  for (std::string_view id : SplitText(batch, ",")) {
    if (!first) body += ',';
    first = false;
    body += UrlValue(id);
  }
  const WebReply reply =
      session.Fetch({.url = session.Hosts().Url("https", HostRole::FollowHost, "/follow/vender/batchUnfollow.do"),
                     .method = kPost,
                     .body = body,
                     .sendOnce = true});
  const std::optional<JsonDoc> answer = StoreAnswer(reply);
  const bool taken =
      answer && !(answer->TypeOf("success") == JsonDoc::kBoolean && answer->GetText("success") == "false");
  const ReplyKind kind = KindOf(reply, answer.has_value(), taken);
  if (!answer && !reply.ok()) LogFailure(std::string("unfollow batch: ") + TransportFailureName(reply.failure));
  return {taken && kind == ReplyKind::Answered, kind};
}

}  // namespace ravo
