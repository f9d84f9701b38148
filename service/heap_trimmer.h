// Gives the memory that conversions freed back to the system once the service has been quiet for
// a moment. glibc keeps what a thread frees in that thread's arena, and a burst of large requests
// leaves the arenas of the workers and of the network threads large and full of holes that only a
// trim returns; a trim while nothing converts delays no request.
//
//   HeapTrimmer& trimmer = HeapTrimmer::Process();
//   {
//     HeapTrimmer::Work work(trimmer);   // a conversion runs
//     ...
//   }                                    // once no work has run for a second: one malloc_trim
//
// Thread safety: any number of threads may hold Work at once. The trimming runs on a thread of
// the trimmer's own.
#ifndef TAVEL_HEAP_TRIMMER_H_
#define TAVEL_HEAP_TRIMMER_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Tavel {

class HeapTrimmer {
 public:
  // While a Work lives, the trimmer waits; `quiet` after the last one ends, it trims once.
  class Work {
   public:
    explicit Work(HeapTrimmer& trimmer);
    ~Work();
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

   private:
    HeapTrimmer& trimmer_;
  };

  // Calls `trim` once after each spell of work, when no work has run for `quiet`.
  HeapTrimmer(std::chrono::milliseconds quiet, std::function<void()> trim);
  ~HeapTrimmer();
  HeapTrimmer(const HeapTrimmer&) = delete;  // its thread refers to it
  HeapTrimmer& operator=(const HeapTrimmer&) = delete;

  // The trimmer of the process: malloc_trim a second after the last conversion. Made on first
  // use, never destroyed; it also fixes glibc's mapping and trim thresholds, which the trim
  // alone does not make up for.
  static HeapTrimmer& Process();

 private:
  void Run();

  const std::chrono::milliseconds quiet_;
  const std::function<void()> trim_;
  std::mutex mutex_;
  std::condition_variable wake_;
  int working_ = 0;
  bool worked_ = false;  // work ended since the last trim
  bool stopping_ = false;
  std::chrono::steady_clock::time_point last_end_;
  std::thread thread_;
};

}  // namespace Tavel

#endif  // TAVEL_HEAP_TRIMMER_H_
