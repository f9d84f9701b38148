#include "log_burst.h"

#include <gtest/gtest.h>

#include <string>

namespace Tavel {
namespace {

using namespace std::chrono_literals;
using Limit = LogBurstLimit<std::string>;

class LogBurstLimitTest : public testing::Test {
 protected:
  // Admits one entry of `key` at the current time; counts what is written and reported.
  bool Admit(const std::string& key = "a") {
    Limit::Decision decision = limit_.Admit(key, now_);
    reported_ += decision.HeldBack;
    written_ += decision.Write ? 1 : 0;
    return decision.Write;
  }

  std::uint64_t TakeDue(bool everything = false) {
    std::uint64_t count = 0;
    for (const auto& [key, held_back] : limit_.TakeDue(now_, everything)) count += held_back;
    reported_ += count;
    return count;
  }

  Limit limit_{3, 1s};
  Limit::Clock::time_point now_{};
  std::uint64_t written_ = 0;
  std::uint64_t reported_ = 0;
};

TEST_F(LogBurstLimitTest, WritesTheBurstThenOnePerIntervalWithTheCountLeftOut) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Admit());
  EXPECT_FALSE(Admit());
  EXPECT_FALSE(Admit());
  now_ += 999ms;
  EXPECT_EQ(TakeDue(), 0u);  // not an interval since the last entry written
  EXPECT_FALSE(Admit());
  now_ += 1ms;
  // A token is back: the entry is written, after the report of the three left out.
  Limit::Decision decision = limit_.Admit("a", now_);
  EXPECT_TRUE(decision.Write);
  EXPECT_EQ(decision.HeldBack, 3u);
  EXPECT_FALSE(Admit());
  now_ += 1s;
  // The burst ended: its last entry left out is reported on its own, once.
  EXPECT_EQ(TakeDue(), 1u);
  EXPECT_EQ(TakeDue(), 0u);
}

TEST_F(LogBurstLimitTest, EventsAreLimitedApartAndAQuietOneGetsItsWholeBurstBack) {
  for (int i = 0; i < 5; ++i) Admit("a");
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Admit("b"));
  EXPECT_FALSE(Admit("b"));
  now_ += 1h;
  EXPECT_EQ(TakeDue(), 3u);  // 2 of "a", 1 of "b"
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Admit("a"));
  EXPECT_FALSE(Admit("a"));
  EXPECT_EQ(TakeDue(/*everything=*/true), 1u);
}

// A flood of 20,000 entries in 5 s: a few are written, and every one is either written or
// reported as left out.
TEST_F(LogBurstLimitTest, AFloodIsWrittenInPartAndAccountedInFull) {
  constexpr int kEntries = 20000;
  for (int i = 0; i < kEntries; ++i) {
    now_ += 250us;
    Admit();
    if (i % 1000 == 0) TakeDue();
  }
  now_ += 1s;
  TakeDue();
  EXPECT_LE(written_, 3u + 5u);
  EXPECT_EQ(written_ + reported_, static_cast<std::uint64_t>(kEntries));
}

}  // namespace
}  // namespace Tavel
