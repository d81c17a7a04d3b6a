// The passes' options are read into what each pass is to do, or refused with the line the person
// sees, before a file is read or the store is asked anything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace ravo::cli {
namespace {

using Args = std::vector<std::string>;

// A reader returns either options or a problem line. The tests assert options before dereferencing
// them, because reading an empty optional is undefined, and stream the problem so that a failed
// read says why.
TEST(ArgumentsTest, TrialOptionsAreReadIntoTheFiltersAndThePacing) {
  const ArgumentsRead<TrialArguments> read =
      ReadTrialArguments({"--type", "5", "--category", "12", "--category", "1", "--drop", "a|b", "--days", "3",
                          "--min-count", "20", "--interval", "7", "--follow-product"});
  ASSERT_TRUE(read.options) << read.problem;
  const TrialArguments& trial = *read.options;
  EXPECT_EQ(trial.type, "5");
  // True once a --category was given; with none it stays false, which stands for no restriction
  // rather than for nothing selected.
  EXPECT_TRUE(trial.anyCategory);
  // Categories are numbered from 1 but stored from 0, so 12 sets index 11 and 1 sets index 0.
  // Repeating the option adds to the selection instead of replacing it.
  EXPECT_TRUE(trial.categories[0]);
  EXPECT_TRUE(trial.categories[11]);
  EXPECT_FALSE(trial.categories[1]);
  EXPECT_TRUE(trial.filters.keywordOn);
  // --keep and --drop share the keywords field, and this flag tells them apart. The text is stored
  // unsplit, with its bar.
  EXPECT_FALSE(trial.filters.keepMatches);
  EXPECT_EQ(trial.filters.keywords, "a|b");
  EXPECT_TRUE(trial.filters.daysOn);
  EXPECT_EQ(trial.filters.days, 3);
  EXPECT_TRUE(trial.filters.countOn);
  EXPECT_EQ(trial.filters.minimumCount, 20);
  EXPECT_EQ(trial.apply.intervalSeconds, 7);
  EXPECT_TRUE(trial.apply.followProduct);
  EXPECT_FALSE(trial.apply.randomInterval);

  // No options: free trials of every category, unfiltered, at the store's shortest interval; one
  // asked shorter than that is raised to it.
  for (const Args& args : {Args{}, Args{"--interval", "1"}}) {
    const ArgumentsRead<TrialArguments> plain = ReadTrialArguments(args);
    ASSERT_TRUE(plain.options) << plain.problem;
    EXPECT_EQ(plain.options->type, "1");
    EXPECT_FALSE(plain.options->anyCategory);
    EXPECT_FALSE(plain.options->filters.keywordOn || plain.options->filters.daysOn || plain.options->filters.countOn);
    EXPECT_EQ(plain.options->apply.intervalSeconds, kMinTrialIntervalSeconds);
  }
}

TEST(ArgumentsTest, ABadOptionIsRefusedWithItsOwnProblem) {
  struct Case {
    Args args;
    const char* problem;
  };
  // The values 0 and 13 sit just outside the accepted categories. The -1 is taken as the value of
  // --min-count, not as another option. The 19-digit number would still fit a signed 64-bit
  // integer, so its length is what refuses it.
  const Case trials[] = {
      {{"--fast"}, "未知选项 --fast"},
      {{"--days"}, "--days 需要一个值"},
      {{"--type", "2"}, "--type 只能是 1、3 或 5"},
      {{"--category", "0"}, "--category 是 1 到 12 的数字"},
      {{"--category", "13"}, "--category 是 1 到 12 的数字"},
      {{"--category", "x"}, "--category 是 1 到 12 的数字"},
      {{"--keep", "a", "--drop", "b"}, "--keep 和 --drop 只能给出一个"},
      {{"--min-count", "-1"}, "--min-count 需要一个数字"},
      {{"--interval", "1234567890123456789"}, "--interval 需要一个数字"},  // 19 digits
  };
  for (const Case& c : trials) {
    const ArgumentsRead<TrialArguments> read = ReadTrialArguments(c.args);
    EXPECT_FALSE(read.options) << c.problem;
    // The whole line is compared, so any rewording in the reader must be repeated in these tables.
    EXPECT_EQ(read.problem, c.problem);
  }
  const Case gifts[] = {
      {{}, "run gifts 需要一个店铺文件"},
      {{"a.txt", "b.txt"}, "run gifts 需要一个店铺文件"},
      {{"--exhaustive", "1"}, "--exhaustive 需要两个数字：起始店铺 ID 和数量"},
      {{"--exhaustive", "0", "5"}, "--exhaustive 的起始店铺 ID 至少是 1"},
      {{"a.txt", "--exhaustive", "1", "5"}, "--exhaustive 不能同时给出店铺文件"},
      {{"-x", "a.txt"}, "未知选项 -x"},
  };
  for (const Case& c : gifts) {
    const ArgumentsRead<GiftArguments> read = ReadGiftArguments(c.args);
    EXPECT_FALSE(read.options) << c.problem;
    EXPECT_EQ(read.problem, c.problem);
  }
  // Unlike the gift reader, which calls -x an unknown option, this one answers a dashed word with
  // the same line as a missing or second file.
  for (const Args& args : {Args{}, Args{"-a.txt"}, Args{"a.txt", "b.txt"}})
    EXPECT_EQ(ReadSignInArguments(args).problem, "run signin 需要一个店铺文件");
}

TEST(ArgumentsTest, GiftOptionsNameAFileOrARange) {
  // --all-packages takes no value, so the word after it is still read as the file.
  const ArgumentsRead<GiftArguments> list = ReadGiftArguments({"--all-packages", "shops.txt"});
  ASSERT_TRUE(list.options) << list.problem;
  EXPECT_TRUE(list.options->allPackages);
  EXPECT_EQ(list.options->file, "shops.txt");
  EXPECT_FALSE(list.options->exhaustive);

  const ArgumentsRead<GiftArguments> range = ReadGiftArguments({"--exhaustive", "1000", "50"});
  ASSERT_TRUE(range.options) << range.problem;
  EXPECT_FALSE(range.options->allPackages);
  EXPECT_TRUE(range.options->file.empty());
  // Asserted because the next lines dereference it. A range leaves the file empty, and a file
  // leaves this unset.
  ASSERT_TRUE(range.options->exhaustive);
  EXPECT_EQ(range.options->exhaustive->from, 1000);
  // The second number is a count, not a last ID: 1000 and 50 cover shops 1000 to 1049.
  EXPECT_EQ(range.options->exhaustive->count, 50);
}

}  // namespace
}  // namespace ravo::cli
