#include "thread_pool.h"

#include <algorithm>

namespace Velko {

ThreadPool::ThreadPool(std::size_t thread_count) {
  thread_count = std::max<std::size_t>(thread_count, 1);
  workers_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) workers_.emplace_back([this] { WorkerLoop(); });
}

ThreadPool::~ThreadPool() {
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
  last_due_.store(due);
  // A watcher sleeps until a deadline no later than this one. One that stops watching clears the
  // flag before it looks at the shards, so it either sees this task or is called here.
  if (watching_.load()) return;
  bool call_watcher;
  {
    std::lock_guard lock(mutex_);
    call_watcher = !watching_.load() && idle_ > 0;
  }
  if (call_watcher) wake_.notify_one();
}

ThreadPool::DeferredScan ThreadPool::ScanDeferred(Clock::time_point now) {
  DeferredScan scan;
  for (DeferredShard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    std::deque<DeferredTask>& tasks = shard.tasks;
    auto drop_started = [&] {
      while (!tasks.empty() && tasks.front().task->IsStarted()) tasks.pop_front();
    };
    drop_started();
    if (!scan.due_task && !tasks.empty() && (stopping_ || tasks.front().due <= now)) {
      scan.due_task = std::move(tasks.front().task);
      tasks.pop_front();
      drop_started();
    }
    if (!tasks.empty()) {
      scan.others_waiting = true;
      scan.next_due = std::min(scan.next_due, tasks.front().due);
    }
  }
  return scan;
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Clock::time_point now = Clock::now();
    // Tasks that have waited out their grace go before newer work.
    DeferredScan scan = ScanDeferred(now);
    std::shared_ptr<internal::TaskStateBase> task = std::move(scan.due_task);
    std::function<void()> work;
    if (!task && !queue_.empty()) {
      work = std::move(queue_.front());
      queue_.pop_front();
    } else if (!task) {
      // Stopping drains the queue and the deferred tasks first, so no work is left unfinished.
      if (stopping_) return;
      ++idle_;
      if (!watching_ && (scan.others_waiting || now < last_due_.load() + kWatchLinger)) {
        watching_ = true;
        wake_.wait_until(lock, scan.others_waiting ? scan.next_due : now + kTaskGrace);
        watching_ = false;
      } else {
        wake_.wait(lock);
      }
      --idle_;
      continue;
    }
    // While this worker is busy, another must run or watch the deferred tasks.
    bool call_worker = scan.others_waiting && !watching_ && idle_ > 0;
    lock.unlock();
    if (call_worker) wake_.notify_one();
    if (work) {
      work();
    } else {
      task->TryRun();
    }
    // What the work captured goes before the lock is taken again: its destructors may queue work.
    work = nullptr;
    task.reset();
    lock.lock();
  }
}

}  // namespace Velko
