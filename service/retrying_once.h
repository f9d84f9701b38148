// A value built on first use and kept from then on. Unlike a one-time initialisation that
// remembers its failure for good, a failed build is tried again by a later call, at most once
// per interval, so that a passing cause (descriptors exhausted, a directory fixed later, a full
// disk) heals without a restart.
//
//   static RetryingOnce<Converter>& converter = *new RetryingOnce<Converter>(1s);
//   Converter& c = converter.Get([] { return std::make_unique<Converter>(); });
//
// Concurrent callers wait for one attempt and share its outcome; a caller within the interval
// after a failure gets that failure without an attempt. Once built, Get takes no lock.
// Thread safety: Get may be called from any number of threads at once.
#ifndef TAVEL_RETRYING_ONCE_H_
#define TAVEL_RETRYING_ONCE_H_

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>

namespace Tavel {

template <class T, class Clock = std::chrono::steady_clock>
class RetryingOnce {
 public:
  explicit RetryingOnce(typename Clock::duration retry_after) : retry_after_(retry_after) {}
  ~RetryingOnce() { delete value_.load(std::memory_order_acquire); }
  RetryingOnce(const RetryingOnce&) = delete;  // owns the value
  RetryingOnce& operator=(const RetryingOnce&) = delete;

  // The value, built by `build` (returning std::unique_ptr<T>) when there is none yet; passes
  // on the failure of this call's attempt or of the last one, if that was within the interval.
  template <class Build>
  T& Get(Build&& build) {
    if (T* built = value_.load(std::memory_order_acquire)) return *built;
    std::lock_guard lock(mutex_);
    if (T* built = value_.load(std::memory_order_relaxed)) return *built;
    if (failure_ && Clock::now() - failed_at_ < retry_after_) std::rethrow_exception(failure_);
    try {
      T* made = build().release();
      failure_ = nullptr;
      value_.store(made, std::memory_order_release);
      return *made;
    } catch (...) {
      failure_ = std::current_exception();
      failed_at_ = Clock::now();
      throw;
    }
  }

 private:
  const typename Clock::duration retry_after_;
  std::atomic<T*> value_{nullptr};
  std::mutex mutex_;  // guards the attempt and the two fields below
  std::exception_ptr failure_;
  typename Clock::time_point failed_at_{};
};

}  // namespace Tavel

#endif  // TAVEL_RETRYING_ONCE_H_
