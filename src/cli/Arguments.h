#pragma once
// What the terminal commands read from their arguments: the help texts, and the options of the
// passes read into what each pass is to do, before anything else happens. Nothing here writes or
// asks anything: a problem comes back as the text of the usage line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trials/TrialFilters.h"
#include "trials/TrialRuns.h"

namespace ravo::cli {

extern const char kUsage[];
extern const char kRunUsage[];
extern const char kLoginUsage[];
extern const char kLogoutUsage[];
extern const char kStatusUsage[];
extern const char kAccountsUsage[];
extern const char kSummaryUsage[];
extern const char kHistoryUsage[];
extern const char kVersion[];

// Plain digits, few enough for an int64.
bool IsNumber(const std::string& text);
bool IsHelp(const std::string& arg);

// A pass that probes shop after shop is bounded: a few million shops are weeks of pacing already, and
// every id it probes, the one it would start from next included, stays a shop id (18 digits).
inline constexpr std::int64_t kMaxExhaustiveCount = 10'000'000;
inline constexpr std::int64_t kMaxShopId = 999'999'999'999'999'999;

// Why FROM and COUNT cannot be a pass, or null. Both are at most 18 digits, so the sum cannot overflow.
const char* ExhaustiveRangeProblem(std::int64_t from, std::int64_t count);

// The options read, or the problem to say when they cannot be.
template <class Options>
struct ArgumentsRead {
  std::optional<Options> options;
  std::string problem;
};

struct ExhaustiveRange {
  std::int64_t from = 0;
  std::int64_t count = 0;
};

struct GiftArguments {
  bool allPackages = false;
  std::optional<ExhaustiveRange> exhaustive;
  std::string file;  // empty for an exhaustive pass
};

struct TrialArguments {
  std::string type = "1";
  std::array<bool, 12> categories{};
  bool anyCategory = false;
  TrialFilterSettings filters;
  TrialApplySettings apply;
};

// The arguments after "run signin", "run gifts" and "run trials".
ArgumentsRead<std::string> ReadSignInArguments(const std::vector<std::string>& args);
ArgumentsRead<GiftArguments> ReadGiftArguments(const std::vector<std::string>& args);
ArgumentsRead<TrialArguments> ReadTrialArguments(const std::vector<std::string>& args);

// What `ravo history` is to list: one remembered account's last `days` days, today included.
enum class HistoryFormat { Text, Json, Csv };
inline constexpr int kDefaultHistoryDays = 30;
inline constexpr int kMaxHistoryDays = 3660;  // ten years
struct HistoryArguments {
  std::optional<std::string> account;
  int days = kDefaultHistoryDays;
  HistoryFormat format = HistoryFormat::Text;
};
// The arguments after "history" (its --help aside).
ArgumentsRead<HistoryArguments> ReadHistoryArguments(const std::vector<std::string>& args);

}  // namespace ravo::cli
