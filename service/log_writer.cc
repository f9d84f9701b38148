#include "log_writer.h"

#include <pthread.h>
#include <signal.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

namespace Tavel {
namespace {

using Clock = std::chrono::steady_clock;

sigset_t PipeSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  return set;
}

// Writes formatted entries to a file descriptor; on the writer's thread, where SIGPIPE is blocked.
class FileDescriptorSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit FileDescriptorSink(int fd) : fd_(fd) {}

 private:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const char* at = formatted.data();
    std::size_t left = formatted.size();
    while (left > 0) {
      ssize_t written = ::write(fd_, at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        int error = errno;
        // A closed pipe left a SIGPIPE pending on this thread: take it, so it never fires.
        const sigset_t pipe = PipeSignal();
        const timespec now{};
        sigtimedwait(&pipe, nullptr, &now);
        throw spdlog::spdlog_ex("cannot write the log", error);
      }
      at += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  void flush_() override {}

  int fd_;
};

}  // namespace

struct LogWriter::State {
  State(std::shared_ptr<spdlog::sinks::sink> sink, Options opts)
      : destination(std::move(sink)), options(std::move(opts)) {}

  // Waits until `done()` holds, while the destination keeps taking entries: gives up once it has
  // taken none for the stall limit, or at the close limit; at once if it has taken none since
  // the last time a wait gave up.
  template <class Done>
  bool WaitWhileTaking(std::unique_lock<std::mutex>& lock, Done done) {
    const Clock::time_point deadline = Clock::now() + options.CloseLimit;
    while (!done()) {
      if (progress == stalled_at) return false;
      const std::uint64_t before = progress;
      const Clock::time_point until = std::min(Clock::now() + options.StallLimit, deadline);
      changed.wait_until(lock, until, [&] { return done() || progress != before; });
      if (!done() && (progress == before || Clock::now() >= deadline)) {
        stalled_at = progress;
        return false;
      }
    }
    return true;
  }

  bool Emit(const LogRecord& record) {
    try {
      destination->log(spdlog::details::log_msg(record.Category, record.Level, record.Payload));
      return true;
    } catch (...) {
      return false;
    }
  }

  const std::shared_ptr<spdlog::sinks::sink> destination;
  const Options options;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<LogRecord> queue;
  std::size_t queued_bytes = 0;
  std::uint64_t dropped = 0;   // entries that did not fit, since the thread last took the count
  std::uint64_t accepted = 0;  // entries queued, ever
  std::uint64_t finished = 0;  // entries written or failed, ever
  std::uint64_t progress = 0;  // entries the destination has taken or refused, ever
  std::uint64_t stalled_at = std::numeric_limits<std::uint64_t>::max();
  bool ticking = false;
  bool stopping = false;
  bool done = false;
};

LogWriter::LogWriter(std::shared_ptr<spdlog::sinks::sink> destination, Options options)
    : state_(std::make_shared<State>(std::move(destination), std::move(options))),
      thread_([state = state_] { Run(state); }) {}

LogWriter::~LogWriter() {
  State& s = *state_;
  bool ended = false;
  {
    std::unique_lock lock(s.mutex);
    s.stopping = true;
    s.changed.notify_all();
    ended = s.WaitWhileTaking(lock, [&s] { return s.done; });
    // `Tick` refers to the writer's owner: it must have returned before the owner goes.
    s.changed.wait(lock, [&s] { return !s.ticking; });
  }
  if (ended) {
    thread_.join();
  } else {
    // Blocked in the destination; it keeps its own state alive until the process exits.
    thread_.detach();
  }
}

void LogWriter::Write(LogRecord record) {
  const std::size_t size = sizeof record + record.Category.size() + record.Payload.size();
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    if (s.queued_bytes + size > s.options.QueueBytes) {
      ++s.dropped;
      return;
    }
    s.queue.push_back(std::move(record));
    s.queued_bytes += size;
    ++s.accepted;
  }
  s.changed.notify_all();
}

bool LogWriter::Flush() {
  State& s = *state_;
  std::unique_lock lock(s.mutex);
  const std::uint64_t target = s.accepted;
  return s.WaitWhileTaking(lock, [&s, target] { return s.finished >= target; });
}

void LogWriter::Run(const std::shared_ptr<State>& state) {
  const sigset_t pipe = PipeSignal();
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  State& s = *state;
  std::uint64_t lost = 0;  // dropped or failed, not reported yet
  Clock::time_point next_tick = Clock::now() + s.options.TickPeriod;
  std::unique_lock lock(s.mutex);
  for (;;) {
    if (!s.stopping && s.options.Tick && Clock::now() >= next_tick) {
      s.ticking = true;
      lock.unlock();
      s.options.Tick();
      lock.lock();
      s.ticking = false;
      s.changed.notify_all();
      next_tick = Clock::now() + s.options.TickPeriod;
      continue;
    }
    if (s.queue.empty() && s.dropped == 0) {
      if (s.stopping) break;
      s.changed.wait_until(lock, next_tick);
      continue;
    }
    std::deque<LogRecord> batch;
    batch.swap(s.queue);
    s.queued_bytes = 0;
    lost += std::exchange(s.dropped, 0);
    lock.unlock();
    for (const LogRecord& record : batch) {
      if (!s.Emit(record)) ++lost;
      lock.lock();
      ++s.progress;
      s.changed.notify_all();
      lock.unlock();
    }
    try {
      s.destination->flush();
    } catch (...) {
    }
    // Reported after the entries that were queued before those dropped.
    if (lost > 0 && s.options.DroppedReport && s.Emit(s.options.DroppedReport(lost))) lost = 0;
    lock.lock();
    s.finished += batch.size();
    s.changed.notify_all();
  }
  s.done = true;
  s.changed.notify_all();
}

std::shared_ptr<spdlog::sinks::sink> LogWriter::ToFileDescriptor(int fd) {
  return std::make_shared<FileDescriptorSink>(fd);
}

}  // namespace Tavel
