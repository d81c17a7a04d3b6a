#include "cli/Reports.h"

#include <algorithm>
#include <limits>

#include "account/AccountApi.h"
#include "cli/Progress.h"
#include "text/PrintableText.h"

namespace ravo::cli {

void PassReport::ItemDone(const std::string& shopId, const std::string& result) {
  ++done_;
  if (context_.quiet) return;
  // One line per item, whatever the store's text holds; on the bar, columns counted true.
  const std::string item = PrintableText(shopId + " " + result);
  if (!context_.terminal) {
    bar_.Print(std::to_string(done_) + "/" + std::to_string(total_) + " " + item);
    return;
  }
  last_ = item;
  const Clock::time_point now = Clock::now();
  if (done_ < total_ && onBar_ && now - drawn_ < kRedrawPeriod) {
    pending_ = true;
    return;
  }
  Draw(now);
}

void PassReport::Draw(Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string line = ProgressBar(done_, total_, elapsed) + "  " + last_;
  // A line that wrapped could not be rewritten in place; the last column stays free, as some
  // terminals wrap on reaching it.
  if (const int columns = context_.terminalColumns ? context_.terminalColumns() : 0; columns > 1)
    line = FitToColumns(line, columns - 1);
  bar_.Draw(line);
  drawn_ = now;
  onBar_ = true;
  pending_ = false;
}

void PassReport::EndBar() {
  if (!onBar_) return;
  if (pending_) Draw(Clock::now());
  bar_.Leave();
  onBar_ = false;
}

void SessionWatch::ItemDone(bool failed) {
  if (!failed) {
    streak_ = 0;
    unchecked_ = false;
    return;
  }
  unchecked_ = true;
  if (expired_ || ++streak_ < threshold_) return;
  streak_ = 0;
  // A store that fails for other reasons is not asked again after every few items.
  threshold_ = std::min(threshold_ * 2, kMaxStreak);
  Check();
}

void SessionWatch::Check() {
  unchecked_ = false;
  if (CheckSession(session_) != SessionCheck::Unknown) return;
  expired_ = true;
  session_.End();
}

void SignInReport::RowChanged(int index, SignInRow row) {
  // A shop the store's throttling left unvisited is no item done.
  if (row.state == SignInState::SigningIn || row.state == SignInState::Throttled) return;
  const bool rowFailed = row.state == SignInState::Failed;
  if (rowFailed) ++failed;
  else if (row.state == SignInState::Yielded) ++yielded;
  // A row's line: its text is made here and nowhere else in the terminal.
  ItemDone(shops_[static_cast<size_t>(index)], SignInRowText(row), rowFailed);
}

std::string GiftLine(const GiftRow& row) {
  const GiftRowTexts texts = GiftTexts(row);
  const std::string description = texts.description.value_or("");
  return description.empty() ? texts.status : description + " " + texts.status;
}

void GiftReport::Count(const GiftRow& row) {
  const bool rowFailed = row.outcome == GiftOutcome::DrawFailed || row.outcome == GiftOutcome::QueryError ||
                         row.outcome == GiftOutcome::InfoFailed;
  if (row.outcome == GiftOutcome::Drawn) {
    ++drawn;
    // The amounts are the store's text: a sum past the type's range stays at its end.
    if (__builtin_add_overflow(beans, row.beans, &beans))
      beans = row.beans > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  } else if (rowFailed) {
    ++failed;
  }
  ItemDone(row.shopId, GiftLine(row), rowFailed);
}

void TrialFetchReport::RowAdded(TrialListing row) {
  offers.push_back(std::move(row.offer));
  if (context_.terminal && !context_.quiet) bar_.Draw("已获取 " + std::to_string(offers.size()) + " 件试用商品");
}

void TrialApplyReport::RowChanged(int index, TrialStatusRow row) {
  // The wait before a row is no result.
  if (row.outcome == TrialApplyOutcome::Waiting) return;
  const bool succeeded = row.outcome == TrialApplyOutcome::Succeeded;
  if (succeeded) ++applied;
  else if (row.outcome == TrialApplyOutcome::NotLoggedIn) ++notLoggedIn;
  else ++failed;
  const TrialOffer& offer = items_[static_cast<size_t>(index)].offer;
  // A row's line: its text is made here and nowhere else in the terminal.
  ItemDone(offer.id, offer.name + " " + TrialStatusText(row), !succeeded);
}

}  // namespace ravo::cli
