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

void ThreadPool::WorkerLoop() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // Stopping drains the queue first, so queued tasks are never left unfinished.
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace Velko
