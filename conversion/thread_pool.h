// A pool of worker threads that run queued work in the order it was queued.
//
//   Velko::ThreadPool& pool = Velko::ThreadPool::Shared();
//   pool.Run([] { ... });                               // fire and forget
//   Velko::Task<int> task = pool.Submit([] { return 42; });
//   int value = task.Get();
//
// Shared() is the process's one pool, sized to the hardware threads and started on first use;
// the converter runs its conversions on it and the service its request handlers. Work given to
// Run() must not throw (an escaping exception ends the process); work given to Submit() may, and
// its task carries the failure to whoever waits on it.
//
// Work given to Run() starts as soon as a worker is free. A task from Submit() is left for a
// short grace (kTaskGrace) to a caller that waits on it at once, which then runs it inline and
// spares the wake-up of a worker; after the grace a free worker starts it. While tasks keep
// coming, one idle worker keeps watching for their deadlines, so that submitting wakes nobody.
//
// Thread safety: Run() and Submit() may be called from any thread, workers included. The
// destructor runs what is still queued, then joins the workers; it must not run on a worker.
#ifndef VELKO_THREAD_POOL_H_
#define VELKO_THREAD_POOL_H_

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "task.h"

namespace Velko {

class ThreadPool {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kTaskGrace = std::chrono::milliseconds(1);
  // How long the watcher stays after the last task was submitted.
  static constexpr Clock::duration kWatchLinger = std::chrono::milliseconds(100);

  // Starts `thread_count` workers (at least one).
  explicit ThreadPool(std::size_t thread_count);
  ~ThreadPool();
  // Workers hold a pointer to the pool.
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's shared pool, one worker per hardware thread.
  static ThreadPool& Shared();

  std::size_t ThreadCount() const { return workers_.size(); }

  // Queues `work` for the next free worker.
  void Run(std::function<void()> work);

  // Queues `work` and returns the task that carries its result or failure. Waiting on the task
  // before a worker has picked it up runs the work on the waiting thread.
  template <typename F>
  Task<std::invoke_result_t<F&>> Submit(F&& work) {
    Task<std::invoke_result_t<F&>> task(std::forward<F>(work));
    Defer(task.Runner());
    return task;
  }

 private:
  struct DeferredTask {
    Clock::time_point due;
    std::shared_ptr<internal::TaskStateBase> task;
  };
  // The deferred tasks of some of the submitting threads, so that threads submitting at the same
  // time seldom meet on one lock. In order of `due`, give or take the moments between reading the
  // clock and taking the lock.
  struct DeferredShard {
    std::mutex mutex;
    std::deque<DeferredTask> tasks;
  };
  static constexpr std::size_t kShards = 16;

  // What a look over the deferred tasks found.
  struct DeferredScan {
    std::shared_ptr<internal::TaskStateBase> due_task;  // one to run now, if any
    bool others_waiting = false;
    Clock::time_point next_due = Clock::time_point::max();
  };

  void Defer(std::shared_ptr<internal::TaskStateBase> task);
  void WorkerLoop();
  // Drops the tasks that a waiter has already started and takes one that is due (all are due when
  // stopping). Called with `mutex_` held.
  DeferredScan ScanDeferred(Clock::time_point now);

  std::mutex mutex_;  // guards queue_, idle_, stopping_ and every change of watching_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::array<DeferredShard, kShards> shards_;
  std::atomic<Clock::time_point> last_due_{};  // of the last task submitted
  std::size_t idle_ = 0;
  // An idle worker sleeps until the next deferred task is due, or for a grace while tasks keep
  // coming.
  std::atomic<bool> watching_ = false;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace Velko

#endif  // VELKO_THREAD_POOL_H_
