#pragma once
// The terminal's passes over the remembered account: sign-ins and gifts for the shops of a list
// file (or gifts for a range of shop ids), and the trials' fetch, filters and applications. Each
// ends with one summary line; the exit code is one of ExitCode.
//
// Thread contract: the calling thread's, one command at a time, as for the commands themselves.
#include <string>

#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace ravo::cli {

int RunSignIn(CommandContext& context, const std::string& file);
int RunGifts(CommandContext& context, const GiftArguments& args);
int RunTrials(CommandContext& context, const TrialArguments& args);

}  // namespace ravo::cli
