#pragma once
// The terminal's passes over the remembered accounts, one account after the other: sign-ins and
// gifts for the shops of a list file (or gifts for a range of shop ids), and the trials' fetch,
// filters and applications. Each account's pass is a pass of its own (its session check, lock,
// records, pacing and reports) and ends with its summary line; a run over several accounts ends with
// a total line. The exit code is one of ExitCode: 0 when every account's pass completed, 2 when any
// needs a login and all the others completed, 1 otherwise.
//
// Thread contract: the calling thread's, one command at a time, as for the commands themselves.
#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "notify/Notices.h"
#include "settings/SettingsFile.h"

namespace ravo::cli {

// The remembered accounts a pass is for: every one, or the one of this nick name (or key).
using AccountChoice = std::optional<std::string>;

// The accounts `choice` names: the one of that name, else every remembered one (none without a
// settings file). Nothing once the command has said that no account of that name is remembered.
std::optional<std::vector<RememberedAccount>> ChosenAccounts(CommandContext& context, const AccountChoice& choice);

int RunSignIn(CommandContext& context, const std::string& file, const AccountChoice& account = std::nullopt);
int RunGifts(CommandContext& context, const GiftArguments& args, const AccountChoice& account = std::nullopt);
int RunTrials(CommandContext& context, const TrialArguments& args, const AccountChoice& account = std::nullopt);

// The account's day as its ledger has it now, for a summary made after its passes; nothing when
// its records cannot be opened.
std::optional<LedgerDay> AccountLedgerDay(const CommandContext& context, const std::string& account);

// The exit code of a run over several accounts from each account's.
int CombinedExitCode(const std::vector<int>& codes);

}  // namespace ravo::cli
