/*
 * Tests the public functions of Core: table-driven suites check Fix and CountSubString directly
 * and Convert end to end, then single tests cover a failing line, cancellation and concurrent
 * calls. A global gtest environment sets up a temporary directory before any test runs, because
 * the first Convert unpacks the dictionary and all later calls in the process share that one
 * converter. Each parameterised suite pairs a case struct with a PrintTo that prints only the case
 * name, and that name also becomes the test's suffix.
 */
#include "core.h"

#include <gtest/gtest.h>

#include <barrier>
#include <optional>
#include <thread>

#include "test_dictionary.h"

namespace Tavel {
namespace {

// The first conversion unpacks the built-in dictionary: each test process gets a TMPDIR of its
// own, so that processes running at once never write into each other's dictionary.
class FreshTmpDir : public testing::Environment {
 public:
  // The optional lets the directory live exactly from SetUp, before the first test, to TearDown,
  // after the last.
  void SetUp() override { dir_.emplace(); }
  void TearDown() override { dir_.reset(); }

 private:
  std::optional<Lexana::Testing::ScopedTmpDir> dir_;
};

// gtest takes ownership of the environment; assigning the result to a namespace-scope constant
// registers it during static initialization, before RUN_ALL_TESTS starts.
testing::Environment* const kFreshTmpDir = testing::AddGlobalTestEnvironment(new FreshTmpDir);

struct FixCase {
  std::string name;
  std::u16string buffer;
  std::vector<FixPair> table;
  std::u16string expected;
};

// Printing only the name keeps failure messages free of raw u16string dumps; gtest finds this
// overload by argument-dependent lookup.
void PrintTo(const FixCase& c, std::ostream* os) { *os << c.name; }

class FixTest : public testing::TestWithParam<FixCase> {};

TEST_P(FixTest, AppliesPairsInOrderWithoutOverlap) {
  std::u16string buffer = GetParam().buffer;
  Core::Fix(buffer, GetParam().table);
  EXPECT_EQ(buffer, GetParam().expected);
}

// The table cases copy each constexpr array into a vector, which Fix then receives as a span. In
// NoOverlap, "aa" matches "aaa" at 0 and becomes "x"; the search resumes after the match, where
// only one "a" is left, giving "xa".
INSTANTIATE_TEST_SUITE_P(
    Tables, FixTest,
    testing::Values(FixCase{"Prefix",
                            u"黑い會の戀",
                            {Core::PrefixFixes.begin(), Core::PrefixFixes.end()},
                            u"黒い会の恋"},
                    FixCase{"Postfix",
                            u"前()と前()",
                            {Core::PostfixFixes.begin(), Core::PostfixFixes.end()},
                            u"前(まえ)と前(まえ)"},
                    FixCase{"PostfixJoinsReadings",
                            u"僕(ぼく)等(とう)の夜(よる)風(ふう)",
                            {Core::PostfixFixes.begin(), Core::PostfixFixes.end()},
                            u"僕等(ぼくら)の夜風(よかぜ)"},
                    FixCase{"Lyric",
                            u"一(いち)人(にん)で君(くん)と",
                            {Core::LyricFixes.begin(), Core::LyricFixes.end()},
                            u"一人(ひとり)で君(きみ)と"},
                    FixCase{"Empty", u"", {Core::LyricFixes.begin(), Core::LyricFixes.end()}, u""},
                    // A replacement is not searched again by its own pair, but later pairs see it.
                    FixCase{"InsertedTextNotSearchedAgain", u"aa", {{u"a", u"aa"}}, u"aaaa"},
                    FixCase{
                        "LaterPairsSeeEarlierResults", u"a", {{u"a", u"b"}, {u"b", u"c"}}, u"c"},
                    FixCase{"NoOverlap", u"aaa", {{u"aa", u"x"}}, u"xa"}),
    [](const auto& info) { return info.param.name; });

struct CountCase {
  std::string name;
  std::u16string text;
  std::u16string sub;
  int32_t count;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountSubStringTest : public testing::TestWithParam<CountCase> {};

TEST_P(CountSubStringTest, CountsNonOverlappingOccurrences) {
  EXPECT_EQ(Core::CountSubString(GetParam().text, GetParam().sub), GetParam().count);
}

// In Nested, only the inner "()" of "(())" matches, so the count is 1. In Overlapping, "aa"
// matches "aaa" at 0 and the search resumes at 2, where one unit is too short for a second match.
INSTANTIATE_TEST_SUITE_P(Texts, CountSubStringTest,
                         testing::Values(CountCase{"EmptyText", u"", u"()", 0},
                                         CountCase{"EmptySub", u"()", u"", 0},
                                         CountCase{"Readings", u"漢()字()", u"()", 2},
                                         CountCase{"SideBySide", u"()()", u"()", 2},
                                         CountCase{"Nested", u"(())", u"()", 1},
                                         CountCase{"FilledReading", u"漢(かん)", u"()", 0},
                                         CountCase{"Repeated", u"aaaa", u"aa", 2},
                                         CountCase{"Overlapping", u"aaa", u"aa", 1}),
                         [](const auto& info) { return info.param.name; });

struct ConvertCase {
  std::string name;
  std::vector<std::u16string> lines;
  bool prefix, postfix, lyric;
  std::vector<std::u16string> expected;
  int32_t missing;
};

void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ConvertTest : public testing::TestWithParam<ConvertCase> {};

// The lines are copied so the shared parameter stays intact; the returned count is taken after
// every enabled table has run.
TEST_P(ConvertTest, AnnotatesEveryLine) {
  const ConvertCase& c = GetParam();
  std::vector<std::u16string> lines = c.lines;
  EXPECT_EQ(Core::Convert(lines, c.prefix, c.postfix, c.lyric), c.missing);
  EXPECT_EQ(lines, c.expected);
}

// The missing counts come from the final text. In WithoutPrefixVariantStays, 黑 keeps "()" and
// counts 1. In WithoutPostfixMisreadingStays, only 遙()か counts, because 等(とう) is filled. In
// BracketsOfTheInputCount, "()()" gives 2 and "(())" gives 1, for 3.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConvertTest,
    testing::Values(
        ConvertCase{"NoLines", {}, true, true, true, {}, 0},
        ConvertCase{"EmptyAndBlankLines", {u"", u"   "}, true, true, true, {u"", u"   "}, 0},
        ConvertCase{"BlanksStayBetweenWords",
                    {u"君の声 と  前"},
                    true,
                    true,
                    true,
                    {u"君(きみ)の声(こえ) と  前(まえ)"},
                    0},
        ConvertCase{"TabsLineFeedsAndCarriageReturnsStay",
                    {u"\t漢字\t\tかな\n漢\r字\v"},
                    true,
                    true,
                    true,
                    {u"\t漢字(かんじ)\t\tかな\n漢(かん)\r字(じ)\v"},
                    0},
        ConvertCase{"IdeographicSpaceStays",
                    {u"漢字\u3000かな"},
                    true,
                    true,
                    true,
                    {u"漢字(かんじ)\u3000かな"},
                    0},
        ConvertCase{"PrefixReplacesVariantKanji",
                    {u"黑い猫"},
                    true,
                    false,
                    false,
                    {u"黒(くろ)い猫(ねこ)"},
                    0},
        ConvertCase{
            "WithoutPrefixVariantStays", {u"黑い猫"}, false, true, true, {u"黑()い猫(ねこ)"}, 1},
        ConvertCase{"PostfixRepairsMisreading",
                    {u"遙か", u"僕等"},
                    true,
                    true,
                    false,
                    {u"遙(はる)か", u"僕等(ぼくら)"},
                    0},
        ConvertCase{"WithoutPostfixMisreadingStays",
                    {u"遙か", u"僕等"},
                    true,
                    false,
                    false,
                    {u"遙()か", u"僕(ぼく)等(とう)"},
                    1},
        ConvertCase{"LyricAloneAtEveryOccurrence",
                    {u"山田君と田中君", u"一人"},
                    true,
                    false,
                    true,
                    {u"山田(やまだ)君(きみ)と田中(たなか)君(きみ)", u"一人(ひとり)"},
                    0},
        ConvertCase{"BracketsOfTheInputCount",
                    {u"()()", u"(())"},
                    true,
                    true,
                    true,
                    {u"()()", u"(())"},
                    3}),
    [](const auto& info) { return info.param.name; });

TEST(CoreTest, FailingLineStopsTheConversion) {
  std::vector<std::u16string> lines = {u"漢字", u"漢\uFFFF字", u"漢字"};
  EXPECT_ANY_THROW(Core::Convert(lines, true, true, true));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"漢字(かんじ)", u"漢\uFFFF字", u"漢字"}));
}

// A caller that has gone is asked about before each line, the first one included.
TEST(CoreTest, CancelledConversionStopsBetweenLines) {
  // asked_before_cancel is the number of checks that report not cancelled before the token turns;
  // 0 cancels before the first line.
  for (int asked_before_cancel : {0, 1, 2}) {
    SCOPED_TRACE(asked_before_cancel);
    int asked = 0;
    // With asked_before_cancel 1, the first check sees 0 and passes, and the second sees 1 and
    // cancels, so exactly one line is converted.
    CancellationToken cancel([&] { return asked++ >= asked_before_cancel; });
    std::vector<std::u16string> lines = {u"君", u"声", u"街"};
    std::vector<std::u16string> expected = lines;
    const std::u16string converted[] = {u"君(きみ)", u"声(こえ)", u"街(まち)"};
    // Only the lines before the cancelling check are expected in converted form; the rest keep
    // their input text.
    for (int k = 0; k < asked_before_cancel; ++k) expected[k] = converted[k];
    try {
      Core::Convert(lines, true, true, true, cancel);
      ADD_FAILURE() << "not cancelled";
    } catch (const OperationCanceledError& error) {
      // The message states how many of the lines were converted before the call gave up.
      EXPECT_EQ(std::string(error.what()), "The conversion was abandoned after " +
                                               std::to_string(asked_before_cancel) +
                                               " of 3 lines.");
    }
    EXPECT_EQ(lines, expected);
  }
  // Here ++asked > 2 over two lines yields 1 and then 2, so the token never cancels.
  std::vector<std::u16string> lines = {u"君", u"声"};
  int asked = 0;
  EXPECT_EQ(Core::Convert(lines, true, true, true, CancellationToken([&] { return ++asked > 2; })),
            0);
  // Exactly two checks prove the token is asked once per line and not again after the last one.
  EXPECT_EQ(asked, 2);
}

TEST(CoreTest, ConcurrentCallsShareOneConverter) {
  constexpr int kThreads = 8;
  // The barrier releases all eight threads into Convert together, so their calls overlap on the
  // one shared converter.
  std::barrier start(kThreads);
  // Sized up front so that each thread writes only its own element and the vector never
  // reallocates under them.
  std::vector<std::vector<std::u16string>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      results[t] = {u"君の時を", u"街の色"};
      start.arrive_and_wait();
      Core::Convert(results[t], true, true, true);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every thread must get the lyric readings, such as 君(きみ) and 時(とき), which the raw converter
  // output alone would not give.
  for (const auto& lines : results) {
    EXPECT_EQ(lines, (std::vector<std::u16string>{u"君(きみ)の時(とき)を", u"街(まち)の色(いろ)"}));
  }
}

}  // namespace
}  // namespace Tavel
