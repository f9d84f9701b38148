#include "in_flight_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace Tavel {
namespace {

// A budget of 100 bytes and reservations named by letters; `admitted` lists them in the order
// they were let in.
class InFlightBudgetTest : public testing::Test {
 protected:
  void Reserve(char name, std::size_t bytes) {
    budget_.Reserve(bytes, [this, name] { admitted_ += name; });
  }

  InFlightBudget budget_{100};
  std::string admitted_;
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

}  // namespace
}  // namespace Tavel
