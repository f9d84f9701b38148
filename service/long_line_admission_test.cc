#include "long_line_admission.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "thread_pool.h"

namespace Tavel {
namespace {

using Slot = LongLineAdmission::Slot;

// Requests entered in order, each keeping its slot until the test lets it go.
class Requests {
 public:
  explicit Requests(LongLineAdmission& admission) : admission_(admission) {}

  void Enter(int id) {
    admission_.Enter([this, id](Slot slot) {
      std::lock_guard lock(mutex_);
      started_.push_back(id);
      slots_.resize(std::max<std::size_t>(slots_.size(), id + 1));
      slots_[id] = std::move(slot);
    });
  }
  // The request is done (or failed, or was dropped): its slot goes.
  void Finish(int id) {
    Slot slot;
    {
      std::lock_guard lock(mutex_);
      slot = std::move(slots_.at(id));
    }
  }
  std::vector<int> Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  LongLineAdmission& admission_;
  std::mutex mutex_;
  std::vector<int> started_;
  std::vector<Slot> slots_;
};

TEST(LongLineAdmissionTest, RunsAtMostItsSlotsAndStartsTheOthersInOrder) {
  LongLineAdmission admission(2);
  Requests requests(admission);
  for (int id = 0; id < 6; ++id) requests.Enter(id);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0, 1}));
  EXPECT_EQ(admission.Running(), 2u);
  EXPECT_EQ(admission.Waiting(), 4u);

  requests.Finish(1);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0, 1, 2}));
  requests.Finish(0);
  requests.Finish(2);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(admission.Running(), 2u);
  for (int id : {3, 4, 5}) requests.Finish(id);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(admission.Running(), 0u);
  EXPECT_EQ(admission.Waiting(), 0u);

  // Once free again, a slot is taken at once.
  requests.Enter(6);
  EXPECT_EQ(requests.Started().back(), 6);
}

TEST(LongLineAdmissionTest, HalfOfTheWorkersAtLeastOne) {
  const struct {
    std::size_t workers, slots;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {8, 4}, {9, 4}, {64, 32}};
  for (const auto& c : cases) {
    EXPECT_EQ(LongLineAdmission::SlotsFor(c.workers), c.slots) << c.workers << " workers";
  }
  // A count of 0 still admits one.
  LongLineAdmission admission(0);
  Requests requests(admission);
  requests.Enter(0);
  requests.Enter(1);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0}));
  requests.Finish(0);
  EXPECT_EQ(requests.Started(), (std::vector<int>{0, 1}));
  requests.Finish(1);
}

// A slot is given back however its work ends: it succeeds, it fails, or it is dropped unrun
// (as the server drops the work of a client that has gone).
TEST(LongLineAdmissionTest, ASlotFreesWhenItsWorkFailsOrIsDropped) {
  LongLineAdmission admission(1);
  std::deque<std::function<void()>> handed_on;  // the work as a worker would get it
  std::vector<std::string> ran;
  auto enter = [&](std::string name, bool fails) {
    admission.Enter([&, name, fails](Slot slot) {
      handed_on.push_back([&, name, fails, slot] {
        ran.push_back(name);
        if (fails) throw std::runtime_error("the conversion failed");
      });
    });
  };
  enter("fails", true);
  enter("dropped", false);
  enter("succeeds", false);
  enter("last", false);
  ASSERT_EQ(handed_on.size(), 1u);
  EXPECT_EQ(admission.Waiting(), 3u);

  EXPECT_THROW(handed_on.front()(), std::runtime_error);
  handed_on.pop_front();
  ASSERT_EQ(handed_on.size(), 1u);
  handed_on.pop_front();
  ASSERT_EQ(handed_on.size(), 1u);
  handed_on.front()();
  handed_on.pop_front();
  ASSERT_EQ(handed_on.size(), 1u);
  EXPECT_EQ(admission.Running(), 1u);
  handed_on.front()();
  handed_on.pop_front();
  EXPECT_EQ(ran, (std::vector<std::string>{"fails", "succeeds", "last"}));
  EXPECT_EQ(admission.Running(), 0u);
  EXPECT_EQ(admission.Waiting(), 0u);
}

// Requests entered from the workers of a pool, as the service enters them: the parked ones hold
// no worker, so the pool's other work goes on, and never more than the slots run at once.
TEST(LongLineAdmissionTest, ParkedRequestsHoldNoWorker) {
  constexpr int kRequests = 40;
  Velko::ThreadPool pool(3);
  LongLineAdmission admission(1);
  std::promise<void> gate_open;
  std::shared_future<void> gate = gate_open.get_future().share();
  std::mutex mutex;
  int running = 0;
  int most_at_once = 0;
  int done = 0;
  std::promise<void> all_done;
  for (int i = 0; i < kRequests; ++i) {
    pool.Run([&] {
      admission.Enter([&](Slot slot) {
        pool.Run([&, slot] {
          {
            std::lock_guard lock(mutex);
            most_at_once = std::max(most_at_once, ++running);
          }
          gate.wait();
          std::lock_guard lock(mutex);
          --running;
          if (++done == kRequests) all_done.set_value();
        });
      });
    });
  }
  // One request waits at the gate on one worker; the others are parked, and the other two
  // workers still serve.
  std::promise<void> short_work;
  pool.Run([&] { short_work.set_value(); });
  EXPECT_EQ(short_work.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

  gate_open.set_value();
  ASSERT_EQ(all_done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(most_at_once, 1);
  EXPECT_EQ(admission.Waiting(), 0u);
}

}  // namespace
}  // namespace Tavel
