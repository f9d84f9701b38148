#include "retrying_once.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Tavel {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
struct TestClock {
  using duration = std::chrono::milliseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TestClock>;
  static constexpr bool is_steady = true;
  static time_point now() { return current; }
  static inline time_point current{};
};

// Builds a number, or fails while `failing` holds; counts its attempts.
struct Builder {
  std::atomic<int> attempts{0};
  std::atomic<bool> failing{false};
  std::unique_ptr<int> operator()() {
    int attempt = ++attempts;
    if (failing) throw std::runtime_error("attempt " + std::to_string(attempt));
    return std::make_unique<int>(attempt);
  }
};

std::string FailureOf(RetryingOnce<int, TestClock>& once, Builder& builder) {
  try {
    once.Get([&] { return builder(); });
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "built";
}

TEST(RetryingOnceTest, ASuccessIsKeptAndNeverBuiltAgain) {
  RetryingOnce<int, TestClock> once(1s);
  Builder builder;
  int& value = once.Get([&] { return builder(); });
  TestClock::current += 1h;
  EXPECT_EQ(&once.Get([&] { return builder(); }), &value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(builder.attempts, 1);
}

TEST(RetryingOnceTest, AFailureIsPassedOnWithinTheIntervalAndTriedAgainAfterIt) {
  RetryingOnce<int, TestClock> once(1s);
  Builder builder;
  builder.failing = true;
  EXPECT_EQ(FailureOf(once, builder), "attempt 1");
  // Within the interval: the same failure, no attempt, even where the cause is gone.
  builder.failing = false;
  TestClock::current += 999ms;
  EXPECT_EQ(FailureOf(once, builder), "attempt 1");
  EXPECT_EQ(builder.attempts, 1);
  // A failed retry starts the interval anew.
  builder.failing = true;
  TestClock::current += 1ms;
  EXPECT_EQ(FailureOf(once, builder), "attempt 2");
  TestClock::current += 500ms;
  EXPECT_EQ(FailureOf(once, builder), "attempt 2");
  // The cause gone: the next attempt builds, and that is kept.
  builder.failing = false;
  TestClock::current += 500ms;
  EXPECT_EQ(once.Get([&] { return builder(); }), 3);
  builder.failing = true;
  TestClock::current += 1h;
  EXPECT_EQ(once.Get([&] { return builder(); }), 3);
  EXPECT_EQ(builder.attempts, 3);
}

// Callers that arrive during an attempt wait for it and share its outcome: one attempt for all.
TEST(RetryingOnceTest, ConcurrentCallersShareOneAttempt) {
  constexpr int kThreads = 16;
  for (bool failing : {false, true}) {
    RetryingOnce<int, TestClock> once(1s);
    Builder builder;
    builder.failing = failing;
    std::atomic<int> arrived{0};
    auto slow_build = [&] {
      // Hold the attempt until every caller has come, so that most of them wait for it.
      while (arrived < kThreads) std::this_thread::yield();
      return builder();
    };
    std::vector<std::string> outcomes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ++arrived;
        try {
          outcomes[i] = std::to_string(once.Get(slow_build));
        } catch (const std::runtime_error& error) {
          outcomes[i] = error.what();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(builder.attempts, 1) << "failing " << failing;
    for (const std::string& outcome : outcomes) {
      EXPECT_EQ(outcome, failing ? "attempt 1" : "1") << "failing " << failing;
    }
  }
}

}  // namespace
}  // namespace Tavel
