// Runs the tavel program for a test: in a fresh working directory, with a fresh TMPDIR, the
// given environment and its output captured.
//
//   Tavel::TavelProcess tavel({"TAVEL_URLS=http://127.0.0.1:0"});
//   uint16_t port = tavel.WaitListening();
//   ...
//   EXPECT_EQ(tavel.Stop(SIGTERM), 0);
#ifndef TAVEL_TAVEL_TEST_PROCESS_H_
#define TAVEL_TAVEL_TEST_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "test_temp_dir.h"

namespace Tavel {

// One entry of the console log.
struct LogEntry {
  std::string Level;  // "info", "dbug", ...
  std::string Category;
  int EventId = 0;
  std::string Message;  // the indented lines, without their indentation
};

// The entries of a console log, in order.
std::vector<LogEntry> ParseLog(std::string_view output);

// The limit of open descriptors a program starts with.
struct DescriptorLimit {
  std::size_t Soft = 0;
  std::size_t Hard = 0;
};

class TavelProcess {
 public:
  // `environment` holds "NAME=value" entries (a TMPDIR among them replaces the fresh one);
  // `files` are written into the working directory (name, content) before the start;
  // `descriptors` replaces the limit of open descriptors it would inherit.
  explicit TavelProcess(const std::vector<std::string>& environment,
                        const std::vector<std::pair<std::string, std::string>>& files = {},
                        std::optional<DescriptorLimit> descriptors = std::nullopt);
  ~TavelProcess();
  TavelProcess(const TavelProcess&) = delete;
  TavelProcess& operator=(const TavelProcess&) = delete;

  // The port of the first "Now listening on: http://127.0.0.1:<port>"; throws when the program
  // ends first.
  uint16_t WaitListening();

  // Whether the output holds `text` within `timeout`.
  bool WaitForOutput(std::string_view text,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

  // All output so far, standard output and standard error together.
  std::string Output() const;

  // Sends `signal` and returns the exit status (128 + signal when killed by one); the output is
  // complete afterwards.
  int Stop(int signal);
  // Sends `signal` and returns at once.
  void Signal(int signal);

  // Stops reading the program's output and shrinks its pipe to one page, so that the output
  // soon blocks as a full pipe that nobody reads; Resume reads it again.
  void PauseOutput();
  void ResumeOutput();
  // Waits for the program to end by itself; none when it runs on after `timeout`. The output is
  // complete once it has ended.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));

  const std::filesystem::path& WorkingDirectory() const { return dir_.Path(); }

 private:
  void ReadOutput(int fd);
  void WaitOutputClosed();

  TestTempDir dir_{std::filesystem::temp_directory_path()};
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool output_closed_ = false;
  bool paused_ = false;
  int output_fd_ = -1;
  std::thread reader_;
};

}  // namespace Tavel

#endif  // TAVEL_TAVEL_TEST_PROCESS_H_
