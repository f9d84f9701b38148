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
// spares the hand-off to a worker; a watcher thread hands the tasks that nobody has claimed by then
// to the workers, ahead of newer work. Submitting touches only a lock of the submitting thread's
// own and wakes nobody while the watcher is watching.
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

  // Starts `thread_count` workers (at least one) and the watcher.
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
  // time seldom meet on one lock.
  struct alignas(64) DeferredShard {
    std::mutex mutex;
    std::deque<DeferredTask> tasks;
  };
  static constexpr std::size_t kShards = 16;

  void Defer(std::shared_ptr<internal::TaskStateBase> task);
  void WorkerLoop();
  void WatchLoop();
  // Drops the deferred tasks that have started, queues those due by `now` (every one when
  // `all`) ahead of other work, and returns when to look again: when the next of the others
  // falls due, at the latest a grace from `now` if a task had started (more are likely to
  // follow), max when the shards were empty.
  Clock::time_point QueueDueTasks(Clock::time_point now, bool all);

  std::mutex mutex_;  // guards queue_, idle_ and stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t idle_ = 0;
  bool stopping_ = false;

  std::array<DeferredShard, kShards> shards_;
  std::mutex watch_mutex_;  // guards watch_stopping_ and the arming of the watcher
  std::condition_variable watch_wake_;
  // Set while the watcher will look at the shards again within a grace; a submitter that finds
  // it clear sets it and wakes the watcher.
  std::atomic<bool> watching_ = false;
  bool watch_stopping_ = false;

  std::vector<std::thread> workers_;
  std::thread watcher_;
};

}  // namespace Velko

#endif  // VELKO_THREAD_POOL_H_
