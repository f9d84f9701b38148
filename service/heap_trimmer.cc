#include "heap_trimmer.h"

#include <malloc.h>

#include <utility>

namespace Tavel {
namespace {

// Blocks from this size up are mapped on their own and unmapped when freed; the free top of a
// heap is given back once it passes it.
constexpr int kFixedThreshold = 4 * 1024 * 1024;

}  // namespace

HeapTrimmer::Work::Work(HeapTrimmer& trimmer) : trimmer_(trimmer) {
  std::lock_guard lock(trimmer_.mutex_);
  ++trimmer_.working_;
}

HeapTrimmer::Work::~Work() {
  std::lock_guard lock(trimmer_.mutex_);
  trimmer_.worked_ = true;
  trimmer_.last_end_ = std::chrono::steady_clock::now();
  if (--trimmer_.working_ == 0) trimmer_.wake_.notify_one();
}

HeapTrimmer::HeapTrimmer(std::chrono::milliseconds quiet, std::function<void()> trim)
    : quiet_(quiet), trim_(std::move(trim)), thread_([this] { Run(); }) {}

HeapTrimmer::~HeapTrimmer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

HeapTrimmer& HeapTrimmer::Process() {
  // Never destroyed: conversions may still end while the process exits.
  static HeapTrimmer* const trimmer = [] {
    // Fixed thresholds: glibc would raise them after each large free (to 32 and 64 MiB), and
    // malloc_trim never gives back the free top of a thread's heap, so every worker would keep
    // the last long line's worth of it.
    mallopt(M_MMAP_THRESHOLD, kFixedThreshold);
    mallopt(M_TRIM_THRESHOLD, kFixedThreshold);
    return new HeapTrimmer(std::chrono::seconds(1), [] { malloc_trim(0); });
  }();
  return *trimmer;
}

void HeapTrimmer::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || (worked_ && working_ == 0); });
    if (stopping_) return;
    // Quiet since the last work ended? New work, or work that ended meanwhile, waits again.
    const auto quiet_from = last_end_;
    if (wake_.wait_until(lock, quiet_from + quiet_, [this] { return stopping_ || working_ > 0; })) {
      continue;
    }
    if (last_end_ != quiet_from) continue;
    worked_ = false;
    lock.unlock();
    trim_();
    lock.lock();
  }
}

}  // namespace Tavel
