// Console logging in the two-line form
//
//   info: Tavel.Hosting.Lifetime[14]
//         Now listening on: http://localhost:5000
//
// with the short level names trce dbug info warn fail crit; an attached error follows the message
// on further indented lines. Each category has its own minimum level, taken from the most
// specific rule whose category is a prefix of it (without regard to case), else the default.
//
//   Tavel::LoggerFactory factory(rules);             // writes to standard output
//   Tavel::Logger log = factory.CreateLogger("Tavel.Hosting.Lifetime");
//   log.Log(Tavel::LogLevel::Information, {14, "ListeningOnAddress"}, "Now listening on: ...");
//   server_log.LogSummarised(Tavel::LogLevel::Error, {13, "ApplicationError"}, "...", error);
//
// The log can neither stall the service nor flood its output: entries are written by a writer
// of their own (LogWriter: a bounded queue, entries dropped and counted while the output takes
// none); the message and the error are escaped and cut (LogText: at most 4 KiB each); and an
// event that a client can cause at will is logged with LogSummarised, which writes a burst of it
// only in part (LogBurstLimit: 20 entries as they come, then one a second) and reports how many
// entries it left out, in an entry of the same event:
//
//   fail: Tavel.Server[13]
//         1234 more entries of this event were not written.
//
// Entries the output could not take are reported once it takes entries again, as
// "warn: Tavel.Logging[1]" with their number. Destroying the factory waits for what was logged
// to be written, but not for an output that has taken nothing for 2 s.
//
// Thread safety: loggers may be used from any thread at once; entries are never interleaved.
#ifndef TAVEL_LOGGING_H_
#define TAVEL_LOGGING_H_

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog::sinks {
class sink;
}  // namespace spdlog::sinks

namespace Tavel {

enum class LogLevel { Trace, Debug, Information, Warning, Error, Critical, None };

// "Trace" ... "None", without regard to case; none for another name.
std::optional<LogLevel> ParseLogLevel(std::string_view name);

struct EventId {
  int Id = 0;
  std::string_view Name;
};

// The minimum level of every category.
struct LogLevelRules {
  LogLevel Default = LogLevel::Information;
  std::vector<std::pair<std::string, LogLevel>> Categories;  // category prefix, level

  LogLevel LevelFor(std::string_view category) const;
};

// The type and message of an error, with the errors nested in it, one per line.
std::string DescribeError(const std::exception_ptr& error);

class LogCore;

class Logger {
 public:
  bool IsEnabled(LogLevel level) const;
  void Log(LogLevel level, EventId event, std::string_view message,
           const std::exception_ptr& error = nullptr) const;
  // As Log, for an event that may come in bursts (a failure that clients can cause at will): a
  // burst of it is written in part, and the number of entries left out is reported.
  void LogSummarised(LogLevel level, EventId event, std::string_view message,
                     const std::exception_ptr& error = nullptr) const;

 private:
  friend class LoggerFactory;
  Logger(std::shared_ptr<LogCore> core, std::string category, LogLevel level)
      : core_(std::move(core)), category_(std::move(category)), level_(level) {}

  std::shared_ptr<LogCore> core_;  // shared by the loggers of one factory, which they may outlive
  std::string category_;
  LogLevel level_;
};

class LoggerFactory {
 public:
  // Writes to standard output.
  explicit LoggerFactory(LogLevelRules rules);
  // Writes to `sink` (for tests), from the writer's thread.
  LoggerFactory(LogLevelRules rules, std::shared_ptr<spdlog::sinks::sink> sink);
  // Flushes.
  ~LoggerFactory();
  LoggerFactory(const LoggerFactory&) = delete;
  LoggerFactory& operator=(const LoggerFactory&) = delete;

  Logger CreateLogger(std::string category) const;

  // Reports the entries that bursts left out so far and waits until everything logged before is
  // written, while the output takes it; false when the output has stopped taking entries.
  bool Flush() const;

 private:
  LogLevelRules rules_;
  std::shared_ptr<LogCore> core_;
};

}  // namespace Tavel

#endif  // TAVEL_LOGGING_H_
