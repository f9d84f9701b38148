#include "in_flight_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace Tavel {
namespace {

using namespace std::chrono_literals;

// A budget of 100 bytes and reservations named by letters; `admitted` lists them in the order
// they were let in. Replies, named by the letters of their reservations, may be abandoned after a
// grace of 10 s on a clock that the test moves: `abandoned` lists them in the order they were
// given up, `wakes` the times a sweep was asked for.
class InFlightBudgetTest : public testing::Test {
 protected:
  using Clock = InFlightBudget::Clock;

  void Reserve(char name, std::size_t bytes) {
    budget_.Reserve(bytes, [this, name] { admitted_ += name; });
  }

  // Reserves `bytes` and turns them at once into a reply of `bytes`.
  void HoldReply(char name, std::size_t bytes) {
    Reserve(name, bytes);
    replies_.insert_or_assign(
        name, budget_.HoldReply(bytes, bytes, [this, name] { abandoned_ += name; }));
  }

  void Release(char name) { budget_.ReleaseReply(replies_.at(name)); }

  Clock::time_point now_{};
  std::vector<Clock::duration> wakes_;
  InFlightBudget budget_{
      100, 10s, [this](Clock::time_point when) { wakes_.push_back(when - Clock::time_point{}); },
      [this] { return now_; }};
  std::string admitted_;
  std::map<char, InFlightBudget::ReplyKey> replies_;
  std::string abandoned_;
};

TEST_F(InFlightBudgetTest, AdmitsWhatFitsAndTheRestInOrderAsBytesAreReleased) {
  Reserve('a', 60);
  Reserve('b', 50);  // does not fit beside a
  Reserve('c', 10);  // would fit, but b asked first
  EXPECT_EQ(admitted_, "a");
  EXPECT_EQ(budget_.Held(), 60u);

  budget_.Resize(60, 0);
  EXPECT_EQ(admitted_, "abc");
  EXPECT_EQ(budget_.Held(), 60u);
  budget_.Resize(60, 0);
  EXPECT_EQ(budget_.Held(), 0u);
}

TEST_F(InFlightBudgetTest, AReservationAboveTheLimitWaitsUntilNothingIsHeld) {
  Reserve('a', 1);
  Reserve('b', 500);
  EXPECT_EQ(admitted_, "a");
  budget_.Resize(1, 0);
  EXPECT_EQ(admitted_, "ab");
  EXPECT_EQ(budget_.Held(), 500u);
  Reserve('c', 1);
  EXPECT_EQ(admitted_, "ab");
}

// A body that becomes a larger reply grows what is held without waiting, past the limit, and
// holds back later reservations until the reply is sent.
TEST_F(InFlightBudgetTest, GrowingPastTheLimitHoldsBackLaterReservations) {
  Reserve('a', 50);
  budget_.Resize(50, 150);
  Reserve('b', 1);
  EXPECT_EQ(admitted_, "a");
  budget_.Resize(150, 120);
  EXPECT_EQ(admitted_, "a");
  budget_.Resize(120, 99);
  EXPECT_EQ(admitted_, "ab");
}

// An admission may use the budget again: it runs outside the lock.
TEST_F(InFlightBudgetTest, AnAdmissionMayReleaseAtOnce) {
  Reserve('a', 100);
  budget_.Reserve(100, [this] {
    admitted_ += 'b';
    budget_.Resize(100, 0);
  });
  Reserve('c', 100);
  budget_.Resize(100, 0);  // admits b, whose release admits c
  EXPECT_EQ(admitted_, "abc");
  EXPECT_EQ(budget_.Held(), 100u);
}

TEST_F(InFlightBudgetTest, RepliesHeldPastTheGraceMakeRoomLongestHeldFirst) {
  HoldReply('a', 30);
  now_ += 1s;
  HoldReply('b', 30);
  now_ += 1s;
  HoldReply('c', 30);
  now_ += 20s;
  // x needs two of the three replies given up: the two held the longest, and only once x waits.
  EXPECT_EQ(abandoned_, "");
  Reserve('x', 60);
  EXPECT_EQ(abandoned_, "ab");
  // Their bytes stay held until their connections let them go.
  EXPECT_EQ(admitted_, "abc");
  Release('a');
  EXPECT_EQ(admitted_, "abc");
  Release('b');
  EXPECT_EQ(admitted_, "abcx");
  EXPECT_EQ(budget_.Held(), 90u);
  EXPECT_EQ(abandoned_, "ab");
}

TEST_F(InFlightBudgetTest, NoReplyIsAbandonedWhileNothingWaits) {
  HoldReply('a', 90);
  now_ += 1h;
  budget_.Sweep();
  Reserve('x', 10);  // fits beside a
  budget_.Sweep();
  EXPECT_EQ(abandoned_, "");
  EXPECT_EQ(admitted_, "ax");
  EXPECT_TRUE(wakes_.empty());
}

// A sweep is asked for when the grace of the reply held the longest runs out, once for each time;
// it abandons only for the first reservation waiting, and a reply sent in time is not abandoned.
TEST_F(InFlightBudgetTest, ASweepIsAskedForWhenTheNextReplyComesDue) {
  HoldReply('a', 50);
  now_ += 4s;
  HoldReply('b', 50);
  Reserve('x', 50);
  EXPECT_EQ(wakes_, std::vector<Clock::duration>{10s});
  now_ += 5s;
  Reserve('y', 50);
  EXPECT_EQ(wakes_, std::vector<Clock::duration>{10s});

  now_ += 1s;
  budget_.Sweep();
  EXPECT_EQ(abandoned_, "a");
  // x takes a's bytes once they are let go; y then needs b's, due 4 s later.
  Release('a');
  EXPECT_EQ(admitted_, "abx");
  EXPECT_EQ(wakes_, (std::vector<Clock::duration>{10s, 14s}));
  now_ += 1s;
  Release('b');
  EXPECT_EQ(admitted_, "abxy");
  now_ += 10s;
  budget_.Sweep();
  EXPECT_EQ(abandoned_, "a");
}

// A reply that no longer fits the limit beside a waiting reservation, and nothing else held: the
// reservation above the limit gets its turn once the reply is abandoned and let go.
TEST_F(InFlightBudgetTest, AReservationAboveTheLimitWaitsForEveryReplyDue) {
  HoldReply('a', 20);
  HoldReply('b', 20);
  now_ += 10s;
  Reserve('x', 500);
  EXPECT_EQ(abandoned_, "ab");
  Release('b');
  Release('a');
  EXPECT_EQ(admitted_, "abx");
}

// Against 100 KiB, reservations of up to 100 bytes are small.
TEST(InFlightBudgetOvertakingTest, ASmallReservationGoesAheadOfLargerOnesOnceItFits) {
  InFlightBudget budget(100 * 1024);
  std::string admitted;
  auto reserve = [&](char name, std::size_t bytes) {
    budget.Reserve(bytes, [&admitted, name] { admitted += name; });
  };
  reserve('a', 100 * 1024 - 150);
  reserve('b', 1000);  // waits
  reserve('c', 100);   // goes ahead
  reserve('d', 101);   // too large to go ahead
  reserve('e', 100);   // small, but no longer fits
  EXPECT_EQ(admitted, "ac");
  budget.Resize(100, 0);  // room for e, and d is not small
  EXPECT_EQ(admitted, "ace");
  budget.Resize(100 * 1024 - 150, 0);
  EXPECT_EQ(admitted, "acebd");

  // Room that a release leaves goes to the small reservations first.
  reserve('f', 100 * 1024 - 1201);  // fills the budget beside e, b and d
  reserve('g', 1000);
  reserve('h', 100);
  budget.Resize(1000, 0);  // b: room for g, but h takes its part
  EXPECT_EQ(admitted, "acebdfh");
  budget.Resize(101, 0);  // d
  EXPECT_EQ(admitted, "acebdfhg");
}

TEST(InFlightBudgetThreadsTest, EveryReservationIsAdmittedAndReleased) {
  InFlightBudget budget(1000);
  std::atomic<int> admitted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&budget, &admitted, t] {
      for (int i = 0; i < 1000; ++i) {
        std::size_t bytes = static_cast<std::size_t>(1 + (t * 1000 + i) % 400);
        // Released by the admission itself: on this thread at once, or later on another's.
        budget.Reserve(bytes, [&budget, &admitted, bytes] {
          ++admitted;
          budget.Resize(bytes, 0);
        });
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(admitted, 8000);
  EXPECT_EQ(budget.Held(), 0u);
}

// Replies held and abandoned from many threads at once, with no grace and sweeps on a thread of
// their own: each abandonment comes at most once, and every byte is released in the end.
TEST(InFlightBudgetThreadsTest, RepliesAreAbandonedAtMostOnceAndReleased) {
  constexpr int kThreads = 8;
  constexpr int kReplies = 500;
  InFlightBudget budget(1000, InFlightBudget::Clock::duration::zero());
  std::vector<std::atomic<int>> abandoned(kThreads * kReplies);
  std::atomic<bool> done{false};
  std::thread sweeper([&] {
    while (!done) budget.Sweep();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kReplies; ++i) {
        std::size_t bytes = static_cast<std::size_t>(1 + (t * kReplies + i) % 300);
        std::promise<void> admitted;
        budget.Reserve(bytes, [&admitted] { admitted.set_value(); });
        admitted.get_future().wait();
        // An abandonment may come after the release: what it uses outlives the threads.
        std::atomic<int>* count = &abandoned[t * kReplies + i];
        auto reply = budget.HoldReply(bytes, 2 * bytes, [count] { ++*count; });
        std::this_thread::yield();
        budget.ReleaseReply(reply);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  done = true;
  sweeper.join();
  for (const std::atomic<int>& count : abandoned) EXPECT_LE(count, 1);
  EXPECT_EQ(budget.Held(), 0u);
}

}  // namespace
}  // namespace Tavel
