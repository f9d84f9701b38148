/*
 * Starts the tavel program as a child process for a test and collects everything it prints. The
 * constructor prepares the working directory, environment and arguments, spawns the program with
 * standard output and standard error joined on one pipe, and gives the read end to a reader
 * thread. That thread appends chunks to output_ under mutex_ and wakes changed_, on which
 * WaitForOutput, WaitListening and WaitOutputClosed wait; PauseOutput and ResumeOutput gate it
 * through paused_. Stop and WaitExit reap the child once, cache its status and then wait for the
 * pipe to close.
 */
#include "tavel_test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace Tavel {
namespace {

// Gives the exit code of a normal exit, otherwise 128 plus the signal, so a child ended by SIGTERM
// (15) yields 143.
int DecodeStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The head of an entry, "dbug: Category[5]"; none for another line.
std::optional<LogEntry> ParseHead(std::string_view line) {
  static constexpr std::string_view kLevels[] = {"trce", "dbug", "info", "warn", "fail", "crit"};
  // A head needs a four-letter level, ": " at index 4 and a final ']'; the length check keeps
  // substr(4, 2) in range.
  if (line.size() < 6 || line.substr(4, 2) != ": " || !line.ends_with(']')) return std::nullopt;
  std::string_view level = line.substr(0, 4);
  if (std::find(std::begin(kLevels), std::end(kLevels), level) == std::end(kLevels)) {
    return std::nullopt;
  }
  // The last '[' is taken, so a category that contains '[' still parses; open < 7 rejects an empty
  // category after the six-character prefix.
  std::size_t open = line.rfind('[');
  if (open == std::string_view::npos || open < 7) return std::nullopt;
  // For "info: Tavel.Server[13]" the id is "13" and the category "Tavel.Server".
  std::string_view id = line.substr(open + 1, line.size() - open - 2);
  if (id.empty() || id.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return LogEntry{std::string(level), std::string(line.substr(6, open - 6)),
                  std::stoi(std::string(id)), ""};
}

}  // namespace

std::vector<LogEntry> ParseLog(std::string_view output) {
  std::vector<LogEntry> entries;
  // Lines that are neither a head nor indented by six spaces are skipped, as are indented lines
  // before the first head; a last line without '\n' is still read.
  while (!output.empty()) {
    std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (std::optional<LogEntry> head = ParseHead(line)) {
      entries.push_back(std::move(*head));
    } else if (!entries.empty() && line.starts_with("      ")) {
      std::string& message = entries.back().Message;
      if (!message.empty()) message += '\n';
      message += line.substr(6);
    }
  }
  return entries;
}

TavelProcess::TavelProcess(const std::vector<std::string>& environment,
                           const std::vector<std::pair<std::string, std::string>>& files,
                           std::optional<DescriptorLimit> descriptors) {
  std::filesystem::create_directory(dir_.Path() / "tmp");
  for (const auto& [name, content] : files) std::ofstream(dir_.Path() / name) << content;

  // The fresh tmp directory becomes TMPDIR only when the caller passed none.
  std::vector<std::string> variables = environment;
  if (std::none_of(variables.begin(), variables.end(),
                   [](const std::string& v) { return v.starts_with("TMPDIR="); })) {
    variables.push_back("TMPDIR=" + (dir_.Path() / "tmp").string());
  }
  // envp and argv point into the buffers of variables and arguments, which must stay alive until
  // posix_spawn has run.
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = TAVEL_EXE;
  std::vector<std::string> arguments = {program};
  if (descriptors) {
    // prlimit sets the limit and then becomes the program, under the same process id.
    arguments = {
        "/usr/bin/prlimit",
        "--nofile=" + std::to_string(descriptors->Soft) + ":" + std::to_string(descriptors->Hard),
        "--", program};
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  // O_CLOEXEC closes the original pipe ends in the child at exec; only the dup2 copies on
  // descriptors 1 and 2 remain open there.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, dir_.Path().c_str());
  int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (failed != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  output_fd_ = pipe_fds[0];
  reader_ = std::thread([this, fd = pipe_fds[0]] { ReadOutput(fd); });
}

TavelProcess::~TavelProcess() {
  // An unreaped child is killed so the pipe closes; ResumeOutput releases a paused reader, which
  // would otherwise block join forever.
  if (!exit_status_) Stop(SIGKILL);
  ResumeOutput();
  reader_.join();
}

void TavelProcess::PauseOutput() {
  std::lock_guard lock(mutex_);
  // The return of fcntl is ignored, so the pipe keeps its size when the kernel refuses.
  paused_ = true;
  ::fcntl(output_fd_, F_SETPIPE_SZ, 4096);
}

void TavelProcess::ResumeOutput() {
  std::lock_guard lock(mutex_);
  paused_ = false;
  changed_.notify_all();
}

void TavelProcess::ReadOutput(int fd) {
  char chunk[4096];
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return !paused_; });
    }
    // Waits for output without reading it, so that a pause takes effect before the next read.
    pollfd ready{fd, POLLIN, 0};
    // The 100 ms timeout lets a pause or a poll error lead back to the top of the loop instead of
    // blocking.
    if (::poll(&ready, 1, 100) <= 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Checked again because PauseOutput may have run while poll waited.
      if (paused_) continue;
    }
    ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    std::lock_guard lock(mutex_);
    // End of file or any read error other than EINTR marks the output closed and ends the thread.
    if (got <= 0) {
      output_closed_ = true;
      changed_.notify_all();
      break;
    }
    output_.append(chunk, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
  ::close(fd);
}

bool TavelProcess::WaitForOutput(std::string_view text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate also stops on closure; the second find then tells a match from a program that
  // ended without printing the text, which returns false.
  return changed_.wait_for(lock, timeout, [&] {
    return output_.find(text) != std::string::npos || output_closed_;
  }) && output_.find(text) != std::string::npos;
}

uint16_t TavelProcess::WaitListening() {
  static constexpr std::string_view kListening = "Now listening on: http://127.0.0.1:";
  if (!WaitForOutput(kListening)) throw std::runtime_error("tavel did not start:\n" + Output());
  std::string output = Output();
  std::size_t at = output.find(kListening) + kListening.size();
  // stoi reads only the leading digits, so "...:5123\n" gives 5123.
  return static_cast<uint16_t>(std::stoi(output.substr(at)));
}

std::string TavelProcess::Output() const {
  std::lock_guard lock(mutex_);
  return output_;
}

void TavelProcess::Signal(int signal) { ::kill(pid_, signal); }

int TavelProcess::Stop(int signal) {
  // A second Stop returns the cached status and sends no signal to a process already reaped.
  if (exit_status_) return *exit_status_;
  ::kill(pid_, signal);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_status_ = DecodeStatus(status);
  WaitOutputClosed();
  return *exit_status_;
}

void TavelProcess::WaitOutputClosed() {
  std::unique_lock lock(mutex_);
  // A paused reader never reaches end of file, so the wait also ends on paused_; it is capped at
  // 10 seconds either way.
  changed_.wait_for(lock, std::chrono::seconds(10), [this] { return output_closed_ || paused_; });
}

std::optional<int> TavelProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (exit_status_) return exit_status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG checks without blocking; the loop retries every 20 ms until the deadline.
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_status_ = DecodeStatus(status);
      WaitOutputClosed();
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

}  // namespace Tavel
