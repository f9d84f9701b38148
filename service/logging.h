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

namespace spdlog {
class logger;
namespace sinks {
class sink;
}  // namespace sinks
}  // namespace spdlog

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

class Logger {
 public:
  bool IsEnabled(LogLevel level) const;
  void Log(LogLevel level, EventId event, std::string_view message,
           const std::exception_ptr& error = nullptr) const;

 private:
  friend class LoggerFactory;
  explicit Logger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
  std::shared_ptr<spdlog::logger> logger_;
};

class LoggerFactory {
 public:
  // Writes to standard output.
  explicit LoggerFactory(LogLevelRules rules);
  // Writes to `sink` (for tests).
  LoggerFactory(LogLevelRules rules, std::shared_ptr<spdlog::sinks::sink> sink);

  Logger CreateLogger(std::string category) const;

 private:
  LogLevelRules rules_;
  std::shared_ptr<spdlog::sinks::sink> sink_;
};

}  // namespace Tavel

#endif  // TAVEL_LOGGING_H_
