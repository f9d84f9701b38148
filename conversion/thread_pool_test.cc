/*
 * Exercises ThreadPool and Task from outside: how tasks carry results and failures, where work
 * runs (inline on a waiting thread or on a worker), that work runs once however many threads wait,
 * that no deadlock occurs when every worker waits on work queued behind it, and that destruction
 * runs both queued work and unclaimed tasks. Latches and promises fix the order of the threads, so
 * that each check depends on who claims a task rather than on timing.
 */
#include "thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Velko {
namespace {

TEST(ThreadPoolTest, TaskCarriesResultOrFailure) {
  ThreadPool pool(2);
  Task<int> value = pool.Submit([] { return 42; });
  EXPECT_EQ(value.Get(), 42);
  EXPECT_TRUE(value.IsCompleted());
  EXPECT_EQ(value.Get(), 42);  // may be read again

  Task<int> failing = pool.Submit([]() -> int { throw std::range_error("no value"); });
  failing.Wait();  // waiting does not rethrow
  EXPECT_TRUE(failing.IsCompleted());
  EXPECT_THROW(failing.Get(), std::range_error);
  Task<int> copy = failing;
  EXPECT_THROW(copy.Get(), std::range_error);

  Task<void> nothing = pool.Submit([] {});
  EXPECT_NO_THROW(nothing.Get());
}

// The only worker is held inside the Run work until release, so no worker can take the task; Get
// then claims it through TryRun and runs it on the test thread, which is why the id it returns is
// this thread's.
TEST(ThreadPoolTest, UnstartedWorkRunsOnTheWaitingThread) {
  ThreadPool pool(1);
  std::latch release(1);
  std::latch worker_busy(1);
  pool.Run([&] {
    worker_busy.count_down();
    release.wait();
  });
  worker_busy.wait();

  Task<std::thread::id> task = pool.Submit([] { return std::this_thread::get_id(); });
  EXPECT_FALSE(task.IsCompleted());
  EXPECT_EQ(task.Get(), std::this_thread::get_id());
  release.count_down();
}

TEST(ThreadPoolTest, WorkNobodyWaitsForRunsOnAWorker) {
  ThreadPool pool(2);
  std::promise<std::thread::id> run_on;
  pool.Run([&] { run_on.set_value(std::this_thread::get_id()); });
  EXPECT_NE(run_on.get_future().get(), std::this_thread::get_id());

  // Tasks too, once nobody has claimed them within the grace; several at once in parallel.
  constexpr int kTasks = 2;
  // Both tasks must be running at once for arrive_and_wait to return, and the test thread waits on
  // neither until their promises are set, so both must reach the two workers through the watcher
  // after the grace.
  std::latch both_running(kTasks);
  std::vector<std::promise<std::thread::id>> submitted_on(kTasks);
  std::vector<Task<void>> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(pool.Submit([&, i] {
      both_running.arrive_and_wait();
      submitted_on[i].set_value(std::this_thread::get_id());
    }));
  }
  for (auto& promise : submitted_on) {
    EXPECT_NE(promise.get_future().get(), std::this_thread::get_id());
  }
  for (auto& task : tasks) task.Wait();
}

// Every worker waits on work queued behind it: the waiters run that work themselves.
TEST(ThreadPoolTest, NoDeadlockWhenEveryWorkerWaits) {
  constexpr int kWorkers = 3;
  ThreadPool pool(kWorkers);
  std::latch all_busy(kWorkers);
  std::vector<std::promise<int>> results(kWorkers);
  for (int i = 0; i < kWorkers; ++i) {
    // Each worker blocks until all three are busy, so no worker is free to take inner; its Get
    // runs the work inline, e.g. i = 2 gives 20 + 1 = 21.
    pool.Run([&pool, &all_busy, &results, i] {
      all_busy.arrive_and_wait();
      Task<int> inner = pool.Submit([i] { return i * 10; });
      results[i].set_value(inner.Get() + 1);
    });
  }
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(results[i].get_future().get(), i * 10 + 1);
}

TEST(ThreadPoolTest, WorkRunsOnceForManyWaiters) {
  ThreadPool pool(4);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> runs = 0;
    Task<int> task = pool.Submit([&runs] { return ++runs; });
    std::vector<std::thread> waiters;
    // The four waiters race on Get; the compare-exchange in TryRun lets only one run the work, and
    // the rest wait for done, so every waiter sees 1; fifty rounds vary the interleaving.
    for (int i = 0; i < 4; ++i) waiters.emplace_back([task] { EXPECT_EQ(task.Get(), 1); });
    for (std::thread& waiter : waiters) waiter.join();
    EXPECT_EQ(runs.load(), 1);
  }
}

TEST(ThreadPoolTest, DestructionRunsWhatIsQueued) {
  std::atomic<int> runs = 0;
  {
    ThreadPool pool(1);
    // Nothing waits on these 200 pieces of work: the destructor stops the watcher, which queues
    // every unclaimed task, and the workers drain the queue before joining.
    for (int i = 0; i < 100; ++i) {
      pool.Run([&runs] { ++runs; });
      pool.Submit([&runs] { ++runs; });
    }
  }
  EXPECT_EQ(runs.load(), 200);
}

TEST(ThreadPoolTest, SharedPoolHasAWorkerPerHardwareThread) {
  ThreadPool& shared = ThreadPool::Shared();
  EXPECT_EQ(&shared, &ThreadPool::Shared());
  // hardware_concurrency may report 0, which the constructor raises to one worker.
  EXPECT_EQ(shared.ThreadCount(), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_EQ(shared.Submit([] { return 7; }).Get(), 7);
}

}  // namespace
}  // namespace Velko
