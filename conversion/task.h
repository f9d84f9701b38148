// A waitable result of work handed to a thread pool.
//
//   Velko::Task<std::u16string> task = pool.Submit([] { return std::u16string(u"..."); });
//   std::u16string text = task.Get();   // waits; rethrows what the work threw
//
// A task is a cheap handle to shared state: copies refer to the same work and result. The work
// runs exactly once, either on a pool worker or, when someone waits on the task before any worker
// has picked it up, inline on the waiting thread. So a caller that waits at once pays no hand-off,
// and workers that wait on tasks queued behind them cannot deadlock the pool.
//
// Thread safety: Get(), Wait() and IsCompleted() may be called from any number of threads at once,
// on the same task or on copies of it.
#ifndef VELKO_TASK_H_
#define VELKO_TASK_H_

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace Velko {

template <typename T>
class Task;

namespace internal {

// What the pool sees of a task: whether it has started, and the way to start it.
class TaskStateBase {
 public:
  TaskStateBase() = default;
  TaskStateBase(const TaskStateBase&) = delete;
  TaskStateBase& operator=(const TaskStateBase&) = delete;

  // Runs the work unless a worker or a waiter has already claimed it. Returns whether this call
  // ran it.
  bool TryRun() {
    int32_t expected = kPending;
    if (!phase_.compare_exchange_strong(expected, kRunning, std::memory_order_acquire)) {
      return false;
    }
    RunWork();
    phase_.store(kDone, std::memory_order_release);
    phase_.notify_all();
    return true;
  }

  // Whether a worker or a waiter has claimed the work.
  bool IsStarted() const { return phase_.load(std::memory_order_relaxed) != kPending; }

  void Wait() {
    if (TryRun()) return;
    int32_t phase = phase_.load(std::memory_order_acquire);
    while (phase != kDone) {
      phase_.wait(phase, std::memory_order_acquire);
      phase = phase_.load(std::memory_order_acquire);
    }
  }

  bool IsCompleted() const { return phase_.load(std::memory_order_acquire) == kDone; }

 protected:
  ~TaskStateBase() = default;

 private:
  static constexpr int32_t kPending = 0;
  static constexpr int32_t kRunning = 1;
  static constexpr int32_t kDone = 2;

  // Runs the work and keeps its result or failure; must not throw.
  virtual void RunWork() = 0;

  std::atomic<int32_t> phase_{kPending};
};

template <typename T>
class TaskState final : public TaskStateBase {
 public:
  using Result = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  explicit TaskState(std::function<T()> work) : work_(std::move(work)) {}

  // Valid once Wait() has returned.
  const std::exception_ptr& Failure() const { return failure_; }
  const Result& Value() const { return *result_; }

 private:
  void RunWork() override {
    try {
      if constexpr (std::is_void_v<T>) {
        work_();
        result_.emplace();
      } else {
        result_.emplace(work_());
      }
    } catch (...) {
      failure_ = std::current_exception();
    }
    work_ = nullptr;  // Drops what the work captured as soon as it is done.
  }

  std::function<T()> work_;
  std::optional<Result> result_;
  std::exception_ptr failure_;
};

}  // namespace internal

template <typename T>
class Task {
 public:
  // An empty handle; only assignment and IsValid() may be used on it.
  Task() = default;

  // A task that runs `work` once, when waited on; ThreadPool::Submit also hands it to the pool.
  explicit Task(std::function<T()> work)
      : state_(std::make_shared<internal::TaskState<T>>(std::move(work))) {}

  bool IsValid() const { return state_ != nullptr; }

  // Whether the work has finished, with a result or with a failure.
  bool IsCompleted() const { return state_->IsCompleted(); }

  // Waits until the work has finished, running it here if no worker has started it yet. Does not
  // rethrow the work's failure.
  void Wait() const { state_->Wait(); }

  // Waits, then gives a copy of the result or rethrows the failure; may be called again.
  T Get() const {
    Wait();
    if (state_->Failure()) std::rethrow_exception(state_->Failure());
    if constexpr (!std::is_void_v<T>) return state_->Value();
  }

  // The pool's side of the task.
  std::shared_ptr<internal::TaskStateBase> Runner() const { return state_; }

 private:
  std::shared_ptr<internal::TaskState<T>> state_;
};

}  // namespace Velko

#endif  // VELKO_TASK_H_
