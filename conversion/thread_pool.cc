#include "thread_pool.h"

#include <algorithm>

namespace Velko {

ThreadPool::ThreadPool(std::size_t thread_count) {
  thread_count = std::max<std::size_t>(thread_count, 1);
  workers_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) workers_.emplace_back([this] { WorkerLoop(); });
  watcher_ = std::thread([this] { WatchLoop(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(watch_mutex_);
    watch_stopping_ = true;
  }
  watch_wake_.notify_all();
  watcher_.join();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ThreadPool& ThreadPool::Shared() {
  static ThreadPool pool(std::thread::hardware_concurrency());
  return pool;
}

void ThreadPool::Run(std::function<void()> work) {
  bool someone_idle;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
    someone_idle = idle_ > 0;
  }
  // A busy worker looks at the queue before it sleeps again; waking costs a system call.
  if (someone_idle) wake_.notify_one();
}

void ThreadPool::Defer(std::shared_ptr<internal::TaskStateBase> task) {
  static std::atomic<std::size_t> threads_seen = 0;
  thread_local std::size_t shard_index = threads_seen.fetch_add(1) % kShards;
  DeferredShard& shard = shards_[shard_index];
  Clock::time_point due = Clock::now() + kTaskGrace;
  std::shared_ptr<internal::TaskStateBase> started;  // released after the lock
  {
    std::lock_guard lock(shard.mutex);
    // Where callers wait at once, each new task takes the place of one that has started.
    if (!shard.tasks.empty() && shard.tasks.front().task->IsStarted()) {
      started = std::move(shard.tasks.front().task);
      shard.tasks.pop_front();
    }
    shard.tasks.push_back({due, std::move(task)});
  }
  // The watcher clears the flag before its last look at the shards: either that look sees this
  // task, or this sees the flag clear.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (watching_.load()) return;
  std::lock_guard lock(watch_mutex_);
  if (!watching_.exchange(true)) watch_wake_.notify_one();
}

ThreadPool::Clock::time_point ThreadPool::QueueDueTasks(Clock::time_point now, bool all) {
  thread_local std::vector<std::shared_ptr<internal::TaskStateBase>> due;
  Clock::time_point next_due = Clock::time_point::max();
  for (DeferredShard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    std::erase_if(shard.tasks, [&](DeferredTask& deferred) {
      if (deferred.task->IsStarted()) {
        // Its caller is likely to submit again soon: were the watcher to stop now, that
        // submission would have to wake it, a system call for every few dozen short tasks.
        next_due = std::min(next_due, now + kTaskGrace);
        return true;
      }
      if (all || deferred.due <= now) {
        due.push_back(std::move(deferred.task));
        return true;
      }
      next_due = std::min(next_due, deferred.due);
      return false;
    });
  }
  if (due.empty()) return next_due;
  {
    std::lock_guard lock(mutex_);
    // Tasks that have waited out their grace go before newer work, in the order they came.
    for (auto task = due.rbegin(); task != due.rend(); ++task) {
      queue_.push_front([task = std::move(*task)] { task->TryRun(); });
    }
  }
  due.clear();
  wake_.notify_all();
  return next_due;
}

void ThreadPool::WatchLoop() {
  constexpr Clock::time_point kNever = Clock::time_point::max();
  std::unique_lock lock(watch_mutex_);
  Clock::time_point next = kNever;  // when the next deferred task falls due
  while (!watch_stopping_) {
    if (!watching_.load()) {
      watch_wake_.wait(lock);
      continue;
    }
    // A task came in that this watcher has not seen: it falls due within a grace.
    if (next == kNever) next = Clock::now() + kTaskGrace;
    if (Clock::now() < next) {
      watch_wake_.wait_until(lock, next);
      continue;
    }
    lock.unlock();
    next = QueueDueTasks(Clock::now(), /*all=*/false);
    if (next == kNever) {
      watching_.store(false);
      std::atomic_thread_fence(std::memory_order_seq_cst);
      next = QueueDueTasks(Clock::now(), /*all=*/false);  // what came in meanwhile
      if (next != kNever) watching_.store(true);
    }
    lock.lock();
  }
  lock.unlock();
  // Every task that nobody has claimed goes to the workers, which run them before they stop.
  QueueDueTasks(Clock::now(), /*all=*/true);
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> work = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      work();
      // What the work captured goes before the lock is taken again: its destructors may queue
      // work.
      work = nullptr;
      lock.lock();
      continue;
    }
    if (stopping_) {
      // Tasks submitted by the last work, after the watcher has gone.
      lock.unlock();
      QueueDueTasks(Clock::now(), /*all=*/true);
      lock.lock();
      if (queue_.empty()) return;
      continue;
    }
    ++idle_;
    wake_.wait(lock);
    --idle_;
  }
}

}  // namespace Velko
