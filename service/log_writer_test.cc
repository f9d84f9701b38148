#include "log_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tavel {
namespace {

using namespace std::chrono_literals;

LogRecord Entry(int n) { return {"Test", spdlog::level::info, "entry " + std::to_string(n)}; }

LogRecord Report(std::uint64_t dropped) {
  return {"Test", spdlog::level::warn, "dropped " + std::to_string(dropped)};
}

// Keeps the payloads it takes, one a line; refuses them (throws) while failing, and holds the
// writer's thread while blocked.
class TestSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  void SetFailing(bool failing) {
    std::lock_guard lock(state_mutex_);
    failing_ = failing;
  }
  void SetBlocked(bool blocked) {
    std::lock_guard lock(state_mutex_);
    blocked_ = blocked;
    released_.notify_all();
  }
  std::string Text() {
    std::lock_guard lock(state_mutex_);
    return text_;
  }

 private:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(state_mutex_);
    released_.wait(lock, [this] { return !blocked_; });
    if (failing_) throw spdlog::spdlog_ex("cannot write");
    text_.append(msg.payload.data(), msg.payload.size());
    text_ += '\n';
  }
  void flush_() override {}

  std::mutex state_mutex_;
  std::condition_variable released_;
  bool failing_ = false;
  bool blocked_ = false;
  std::string text_;
};

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  return lines;
}

// A pipe that nobody reads: the log of a service whose standard output is full.
TEST(LogWriterTest, WritingToAFullPipeNeverBlocksAndTheDroppedAreCountedOnceItDrains) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_GE(fcntl(fds[1], F_SETPIPE_SZ, 4096), 0);
  auto sink = LogWriter::ToFileDescriptor(fds[1]);
  sink->set_pattern("%v");
  constexpr int kEntries = 2000;
  std::string output;
  {
    LogWriter writer(sink, {.QueueBytes = 16 * 1024, .DroppedReport = &Report});
    // Far more than the pipe and the queue hold: each call returns, full or not.
    for (int i = 0; i < kEntries; ++i) writer.Write(Entry(i));
    std::thread reader([&output, fd = fds[0]] {
      char chunk[4096];
      for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) output.append(chunk, got);
    });
    EXPECT_TRUE(writer.Flush());
    ::close(fds[1]);  // the writer writes nothing after its flush
    reader.join();
  }
  ::close(fds[0]);
  // The entries that fit, in order, then the report of those that did not.
  std::vector<std::string> lines = Lines(output);
  ASSERT_GE(lines.size(), 2u) << output;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(lines[i], "entry " + std::to_string(i));
  const std::size_t written = lines.size() - 1;
  EXPECT_LT(written, static_cast<std::size_t>(kEntries));
  EXPECT_EQ(lines.back(), "dropped " + std::to_string(kEntries - written));
}

TEST(LogWriterTest, EntriesTheOutputRefusesAreReportedOnceItTakesEntriesAgain) {
  auto sink = std::make_shared<TestSink>();
  LogWriter writer(sink, {.DroppedReport = &Report});
  sink->SetFailing(true);
  for (int i = 0; i < 3; ++i) writer.Write(Entry(i));
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(sink->Text(), "");
  sink->SetFailing(false);
  writer.Write(Entry(3));
  EXPECT_TRUE(writer.Flush());
  EXPECT_EQ(sink->Text(), "entry 3\ndropped 3\n");
}

TEST(LogWriterTest, AClosedPipeIsAFailedWriteRatherThanASignalThatEndsTheProcess) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  {
    LogWriter writer(LogWriter::ToFileDescriptor(fds[1]), {.DroppedReport = &Report});
    writer.Write(Entry(0));
    EXPECT_TRUE(writer.Flush());
  }
  ::close(fds[1]);
}

TEST(LogWriterTest, ClosingGivesUpOnAnOutputThatTakesNothing) {
  auto sink = std::make_shared<TestSink>();
  sink->SetBlocked(true);
  {
    LogWriter writer(sink, {.StallLimit = 100ms});
    writer.Write(Entry(0));
    writer.Write(Entry(1));
    EXPECT_FALSE(writer.Flush());
  }  // returns, leaving its thread blocked in the sink
  sink->SetBlocked(false);
}

TEST(LogWriterTest, ClosingWaitsForAnOutputThatKeepsTakingEntries) {
  auto sink = std::make_shared<TestSink>();
  sink->SetBlocked(true);
  std::thread release([&sink] {
    std::this_thread::sleep_for(300ms);
    sink->SetBlocked(false);
  });
  {
    // Blocked for a while at first (well within the stall limit), then quick: nothing is lost.
    LogWriter writer(sink, {.StallLimit = 30s});
    for (int i = 0; i < 100; ++i) writer.Write(Entry(i));
  }
  release.join();
  EXPECT_EQ(Lines(sink->Text()).size(), 100u);
}

TEST(LogWriterTest, TicksOnItsThreadUntilItCloses) {
  std::atomic<int> ticks = 0;
  {
    LogWriter writer(std::make_shared<TestSink>(),
                     {.TickPeriod = 10ms, .Tick = [&ticks] { ++ticks; }});
    for (int wait = 0; ticks < 3 && wait < 1000; ++wait) std::this_thread::sleep_for(10ms);
    EXPECT_GE(ticks, 3);
  }
  int after_close = ticks;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ticks, after_close);
}

}  // namespace
}  // namespace Tavel
