#include "signin/SignInRun.h"

#include "http/PublisherService.h"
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
    std::string result = SignInShop(session, shopId);
    if (result != kNoPrize) PublisherAdd(session.Hosts(), 1, shopId, result, stop.Cancel());
    sink.RowChanged(row, {std::move(result)});
  }
  sink.Finished({RunOutcome::End::Completed, std::nullopt});
}

}  // namespace ravo
