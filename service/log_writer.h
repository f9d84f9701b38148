// The writer behind the console log: entries are queued and written to their destination on a
// thread of its own, so that a destination that is slow, full or broken (standard output a pipe
// that nobody reads) never holds up the thread that logs.
//
//   Tavel::LogWriter writer(Tavel::LogWriter::ToFileDescriptor(STDOUT_FILENO), options);
//   writer.Write({"Tavel.Server", spdlog::level::err, "[13]\n      ..."});   // never blocks on it
//
// The queue holds at most `QueueBytes` of entries. An entry that does not fit, and one that the
// destination fails to take, is dropped and counted; once the destination has taken entries again
// the count is reported by the entry that `DroppedReport` makes. Every `TickPeriod` the writer's
// thread calls `Tick` (which may Write). Destroying the writer waits until the queue is written,
// as long as the destination keeps taking entries; once it has taken none for `StallLimit` (and at
// the latest after `CloseLimit`) the writer's thread is left behind, blocked in the destination,
// so that the process can still exit.
//
// Thread safety: Write() and Flush() may be called from any thread at once.
#ifndef TAVEL_LOG_WRITER_H_
#define TAVEL_LOG_WRITER_H_

#include <spdlog/common.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace spdlog::sinks {
class sink;
}  // namespace spdlog::sinks

namespace Tavel {

// One entry, as the destination's formatter takes it.
struct LogRecord {
  std::string Category;
  spdlog::level::level_enum Level = spdlog::level::info;
  std::string Payload;
};

class LogWriter {
 public:
  struct Options {
    std::size_t QueueBytes = 1024 * 1024;
    std::chrono::milliseconds StallLimit{2000};
    std::chrono::milliseconds CloseLimit{10000};
    std::chrono::milliseconds TickPeriod{250};
    std::function<void()> Tick = nullptr;
    // The entry that reports `dropped` entries; must not refer to anything the writer outlives.
    std::function<LogRecord(std::uint64_t dropped)> DroppedReport = nullptr;
  };

  // `destination` is used by the writer's thread alone; it reports a failed write by throwing.
  LogWriter(std::shared_ptr<spdlog::sinks::sink> destination, Options options);
  ~LogWriter();
  LogWriter(const LogWriter&) = delete;
  LogWriter& operator=(const LogWriter&) = delete;

  // Queues `record`, or drops it when the queue is full.
  void Write(LogRecord record);

  // Waits until the entries queued so far are written (or dropped), while the destination keeps
  // taking entries, as at close; false when it gave up.
  bool Flush();

  // A file descriptor (standard output), written with write(2): a failed write throws, a closed
  // pipe among them, which raises no SIGPIPE on the writer's thread.
  static std::shared_ptr<spdlog::sinks::sink> ToFileDescriptor(int fd);

 private:
  struct State;
  static void Run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace Tavel

#endif  // TAVEL_LOG_WRITER_H_
