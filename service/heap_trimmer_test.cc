/*
 * Tests HeapTrimmer with a trim that only counts: no trim without work or while a Work lives, one
 * after a spell ends, and none when the trimmer is destroyed during its quiet wait. The trim runs
 * on the trimmer's own thread, so Reaches polls the counter.
 */
#include "heap_trimmer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace Tavel {
namespace {

using std::chrono::milliseconds;

// Waits (generously) until `count` reaches `expected`.
bool Reaches(const std::atomic<int>& count, int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count.load() < expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  // Equality, not at least: a count that overshoots `expected` fails.
  return count.load() == expected;
}

TEST(HeapTrimmerTest, TrimsOnceAfterEachSpellOfWorkAndNeverDuringOne) {
  std::atomic<int> trims{0};
  HeapTrimmer trimmer(milliseconds(20), [&] { ++trims; });
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(trims.load(), 0) << "no work, no trim";

  std::optional<HeapTrimmer::Work> first(trimmer);
  { HeapTrimmer::Work overlapping(trimmer); }
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trims.load(), 0) << "a work still runs";
  first.reset();
  EXPECT_TRUE(Reaches(trims, 1));
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_EQ(trims.load(), 1) << "no work since the trim";

  // Each Work ends long before the 20 ms quiet passes, so the three make one spell and one more
  // trim.
  for (int i = 0; i < 3; ++i) HeapTrimmer::Work again(trimmer);
  EXPECT_TRUE(Reaches(trims, 2));
}

TEST(HeapTrimmerTest, StopsWhileWaitingForQuiet) {
  std::atomic<int> trims{0};
  {
    HeapTrimmer trimmer(std::chrono::hours(1), [&] { ++trims; });
    // `work` is destroyed first, waking Run into its hour-long wait; the trimmer's destructor then
    // sets stopping_ and ends that wait without a trim.
    HeapTrimmer::Work work(trimmer);
  }
  EXPECT_EQ(trims.load(), 0);
}

}  // namespace
}  // namespace Tavel
