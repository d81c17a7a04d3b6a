#pragma once
// `ravo unfollow [--all] [--account NAME]`: takes back the shop follows the program made (a follow
// gift's draw, a trial application), or with --all every followed shop, for each remembered account
// in turn. The exit code is one of ExitCode, combined over the accounts as a run's is.
//
// Thread contract: the calling thread's, one command at a time, as for the commands themselves.
#include <string>
#include <vector>

#include "cli/Commands.h"

namespace ravo::cli {

extern const char kUnfollowUsage[];

// The arguments after "unfollow".
int UnfollowCommand(CommandContext& context, const std::vector<std::string>& args);

}  // namespace ravo::cli
