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
  Clock::time_point due = Clock::now() + kTaskGrace;
  std::shared_ptr<internal::TaskStateBase> started;  // released after the lock
  bool call_watcher;
  {
    std::lock_guard lock(mutex_);
    // Where callers wait at once, each new task takes the place of one that has started.
    if (!deferred_.empty() && deferred_.front().task->IsStarted()) {
      started = std::move(deferred_.front().task);
      deferred_.pop_front();
    }
    last_due_ = std::max(last_due_, due);
    deferred_.push_back({due, std::move(task)});
    // A watcher already sleeps until a deadline no later than this one.
    call_watcher = !watching_ && idle_ > 0;
  }
  if (call_watcher) wake_.notify_one();
}

void ThreadPool::DropStartedTasks() {
  while (!deferred_.empty() && deferred_.front().task->IsStarted()) deferred_.pop_front();
}

void ThreadPool::WorkerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    DropStartedTasks();
    std::function<void()> work;
    std::shared_ptr<internal::TaskStateBase> task;
    if (!queue_.empty()) {
      work = std::move(queue_.front());
      queue_.pop_front();
    } else if (!deferred_.empty() && (stopping_ || deferred_.front().due <= Clock::now())) {
      task = std::move(deferred_.front().task);
      deferred_.pop_front();
      DropStartedTasks();
    } else if (stopping_) {
      // Stopping drains both queues first, so queued work is never left unfinished.
      return;
    } else {
      ++idle_;
      Clock::time_point now = Clock::now();
      if (!watching_ && (!deferred_.empty() || now < last_due_ + kWatchLinger)) {
        watching_ = true;
        wake_.wait_until(lock, deferred_.empty() ? now + kTaskGrace : deferred_.front().due);
        watching_ = false;
      } else {
        wake_.wait(lock);
      }
      --idle_;
      continue;
    }
    // While this worker is busy, another must run or watch the deferred tasks.
    bool call_worker = !deferred_.empty() && !watching_ && idle_ > 0;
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
