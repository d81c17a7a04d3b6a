#include "signin/SignInRun.h"

#include "publisher/PublisherService.h"
#include "signin/SignInApi.h"

namespace ravo {

void SignInPass(StoreSession& session, const SignInInput& input, const StopToken& stop, RunSink<SignInRow>& sink) {
  if (input.shopIds.empty()) {
    sink.Finished({RunOutcome::End::Completed, std::string(kSignInNothingImported)});
    return;
  }
  const int rows = static_cast<int>(input.shopIds.size());
  for (int row = 0; row < rows; ++row) {
    if (stop.Stopped()) {
      sink.Finished({RunOutcome::End::Stopped, std::nullopt});
      return;
    }
    const std::string& shopId = input.shopIds[row];
    sink.RowChanged(row, {kSigningIn});
    SignInOutcome outcome = SignInShop(session, shopId);
    if (outcome.Yielded()) PublisherAdd(session.Hosts(), 1, shopId, outcome.text, stop.Cancel());
    sink.RowChanged(row, {std::move(outcome.text)});
  }
  sink.Finished({RunOutcome::End::Completed, std::nullopt});
}

}  // namespace ravo
