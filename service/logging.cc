/*
 * Formats entries for the console log and hands them to one LogWriter shared by every logger of a
 * factory. Each payload is the event id, then the message and any error chain, escaped, cut and
 * indented; the formatter puts the short level name and category in front. Summarised entries
 * first pass a burst limit per category, event and level, and the counts held back are written
 * with the next admitted entry, by the writer thread's tick, or when the factory flushes or
 * closes. A logger's level comes from the longest matching category prefix.
 */
#include "logging.h"

#include <cxxabi.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/sink.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <tuple>
#include <typeinfo>

#include "ascii_case.h"
#include "log_burst.h"
#include "log_text.h"
#include "log_writer.h"

namespace Tavel {
namespace {

// Indentation of every payload line after the first, so the text sits under the level and category
// line.
constexpr std::string_view kIndent = "      ";
// The most of a message, and of an error's description, that an entry holds.
constexpr std::size_t kMaxText = 4096;
// Of a burst of one event, so many entries are written as they come, then one per interval.
constexpr std::uint32_t kBurstEntries = 20;
constexpr std::chrono::seconds kBurstInterval{1};
// The event of the writer's own report of dropped entries, logged under kLoggingCategory.
constexpr EventId kEntriesDropped{1, "LogEntriesDropped"};

spdlog::level::level_enum ToSpdlog(LogLevel level) {
  switch (level) {
    case LogLevel::Trace:
      return spdlog::level::trace;
    case LogLevel::Debug:
      return spdlog::level::debug;
    case LogLevel::Information:
      return spdlog::level::info;
    case LogLevel::Warning:
      return spdlog::level::warn;
    case LogLevel::Error:
      return spdlog::level::err;
    case LogLevel::Critical:
      return spdlog::level::critical;
    case LogLevel::None:
      break;
  }
  return spdlog::level::off;
}

// The short level name in front of each entry.
class ShortLevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&,
              spdlog::memory_buf_t& dest) override {
    // Indexed by spdlog's level value, trace through off; off has no name.
    static constexpr std::array<std::string_view, 7> kNames = {"trce", "dbug", "info", "warn",
                                                               "fail", "crit", ""};
    std::string_view name = kNames[static_cast<std::size_t>(msg.level)];
    dest.append(name.data(), name.data() + name.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override {
    return std::make_unique<ShortLevelFlag>();
  }
};

// Appends `text` with every line break followed by the entry's indentation.
void AppendIndented(std::string& out, std::string_view text) {
  for (char c : text) {
    out += c;
    if (c == '\n') out += kIndent;
  }
}

std::string TypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 ? demangled : type.name();
  std::free(demangled);
  // std::throw_with_nested throws a wrapper of the error's own type.
  constexpr std::string_view kWrapper = "std::_Nested_exception<";
  // For example "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error".
  if (name.starts_with(kWrapper) && name.ends_with('>')) {
    name = name.substr(kWrapper.size(), name.size() - kWrapper.size() - 1);
  }
  return name;
}

// "[id]" and the message and error on indented lines, escaped and cut.
std::string Payload(EventId event, std::string_view message, const std::exception_ptr& error) {
  std::string payload(1, '[');
  payload += std::to_string(event.Id);
  payload += "]\n";
  payload += kIndent;
  // Line feeds are kept so AppendIndented can indent each line; other controls are escaped. Event
  // 13 with message "a", line feed, "b" gives "[13]", then "a" and "b" on indented lines.
  AppendIndented(payload, LogText(message, kMaxText, LineBreaks::kKeep));
  if (error) {
    payload += '\n';
    payload += kIndent;
    AppendIndented(payload, LogText(DescribeError(error), kMaxText, LineBreaks::kKeep));
  }
  return payload;
}

std::unique_ptr<spdlog::formatter> TwoLineFormatter() {
  spdlog::pattern_formatter::custom_flags flags;
  flags['*'] = std::make_unique<ShortLevelFlag>();
  // The payload begins with "[id]" and a line feed, so an entry shows level, category and id on
  // its first line and the indented text below.
  return std::make_unique<spdlog::pattern_formatter>("%*: %n%v", spdlog::pattern_time_type::local,
                                                     "\n", std::move(flags));
}

constexpr std::string_view kLoggingCategory = "Tavel.Logging";

LogRecord DroppedReport(std::uint64_t dropped) {
  return {std::string(kLoggingCategory), spdlog::level::warn,
          Payload(kEntriesDropped,
                  std::to_string(dropped) +
                      " log entries were dropped: the log output did not take them in time.",
                  nullptr)};
}

}  // namespace

// What the loggers of one factory share: the writer, and the bursts of summarised events.
class LogCore {
 public:
  // `report_dropped`: whether the log's own warnings are logged.
  LogCore(std::shared_ptr<spdlog::sinks::sink> sink, bool report_dropped)
      : writer_(std::move(sink),
                LogWriter::Options{.Tick = [this] { ReportHeldBack(false); },
                                   .DroppedReport = report_dropped ? &DroppedReport : nullptr}) {}
  // Runs before any member is destroyed: the remaining counts are queued, then writer_, destroyed
  // first of the members, writes the queue and stops ticking while mutex_ and bursts_ still exist.
  ~LogCore() { ReportHeldBack(true); }

  void Write(std::string_view category, LogLevel level, EventId event, std::string_view message,
             const std::exception_ptr& error) {
    writer_.Write({std::string(category), ToSpdlog(level), Payload(event, message, error)});
  }

  void WriteSummarised(std::string_view category, LogLevel level, EventId event,
                       std::string_view message, const std::exception_ptr& error) {
    LogBurstLimit<Key>::Decision decision;
    // The level is part of the key, so one event logged at two levels is limited as two bursts.
    Key key{std::string(category), event.Id, level};
    {
      // mutex_ guards only the burst map; entries are queued outside it, since the writer has its
      // own lock.
      std::lock_guard lock(mutex_);
      decision = bursts_.Admit(key, LogBurstLimit<Key>::Clock::now());
    }
    // The count held back goes out before the admitted entry, so the log reads in order.
    if (decision.HeldBack > 0) WriteHeldBack(key, decision.HeldBack);
    if (decision.Write) Write(category, level, event, message, error);
  }

  bool Flush() {
    // Counts are queued first, so the writer's flush, which waits for what was queued when it is
    // called, covers them.
    ReportHeldBack(true);
    return writer_.Flush();
  }

 private:
  struct Key {
    std::string Category;
    int EventId;
    LogLevel Level;
    bool operator<(const Key& other) const {
      return std::tie(Category, EventId, Level) <
             std::tie(other.Category, other.EventId, other.Level);
    }
  };

  // Reports the bursts whose entries were held back an interval ago, or all of them.
  void ReportHeldBack(bool all) {
    std::vector<std::pair<Key, std::uint64_t>> due;
    {
      std::lock_guard lock(mutex_);
      // Called by the tick on the writer's thread (only counts due) and by Flush and the
      // destructor (all).
      due = bursts_.TakeDue(LogBurstLimit<Key>::Clock::now(), all);
    }
    for (const auto& [key, count] : due) WriteHeldBack(key, count);
  }

  void WriteHeldBack(const Key& key, std::uint64_t count) {
    // The report keeps the event's id, category and level, so it sits with the entries it counts.
    Write(key.Category, key.Level, {key.EventId, ""},
          std::to_string(count) + " more entries of this event were not written.", nullptr);
  }

  std::mutex mutex_;
  LogBurstLimit<Key> bursts_{kBurstEntries, kBurstInterval};
  LogWriter writer_;  // last: its thread calls back into the members above
};

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, LogLevel>, 7> kLevels = {{
      {"Trace", LogLevel::Trace},
      {"Debug", LogLevel::Debug},
      {"Information", LogLevel::Information},
      {"Warning", LogLevel::Warning},
      {"Error", LogLevel::Error},
      {"Critical", LogLevel::Critical},
      {"None", LogLevel::None},
  }};
  for (const auto& [level_name, level] : kLevels) {
    if (EqualsIgnoringCase(name, level_name)) return level;
  }
  return std::nullopt;
}

LogLevel LogLevelRules::LevelFor(std::string_view category) const {
  LogLevel level = Default;
  std::size_t best = 0;
  for (const auto& [prefix, prefix_level] : Categories) {
    // Longest matching prefix wins, ignoring case; on a tie the later rule wins, and with no match
    // the level stays Default. With "Tavel" at Warning and "Tavel.Server" at Debug,
    // "tavel.server.http" gets Debug.
    if (prefix.size() >= best && StartsWithIgnoringCase(category, prefix)) {
      best = prefix.size();
      level = prefix_level;
    }
  }
  return level;
}

std::string DescribeError(const std::exception_ptr& error) {
  std::string out;
  std::exception_ptr current = error;
  while (current) {
    if (!out.empty()) out += "\n ---> ";
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      out += TypeName(typeid(e)) + ": " + e.what();
      try {
        // Throws the nested error when `e` carries one; catching it makes it the next link, and
        // with none the chain ends.
        std::rethrow_if_nested(e);
        current = nullptr;
      } catch (...) {
        current = std::current_exception();
      }
    } catch (...) {
      // A value that is not a std::exception has no text and carries no nested error, so the chain
      // ends here.
      out += "unknown error";
      current = nullptr;
    }
  }
  return out;
}

bool Logger::IsEnabled(LogLevel level) const { return level != LogLevel::None && level >= level_; }

void Logger::Log(LogLevel level, EventId event, std::string_view message,
                 const std::exception_ptr& error) const {
  if (IsEnabled(level)) core_->Write(category_, level, event, message, error);
}

void Logger::LogSummarised(LogLevel level, EventId event, std::string_view message,
                           const std::exception_ptr& error) const {
  // The level is checked before the core, so a disabled entry takes no lock and uses up no burst.
  if (IsEnabled(level)) core_->WriteSummarised(category_, level, event, message, error);
}

LoggerFactory::LoggerFactory(LogLevelRules rules)
    : LoggerFactory(std::move(rules), LogWriter::ToFileDescriptor(STDOUT_FILENO)) {}

LoggerFactory::LoggerFactory(LogLevelRules rules, std::shared_ptr<spdlog::sinks::sink> sink)
    : rules_(std::move(rules)) {
  sink->set_formatter(TwoLineFormatter());
  LogLevel level = rules_.LevelFor(kLoggingCategory);
  // The dropped-entries report is a warning, so it is logged only when the log's own category lets
  // warnings through.
  core_ = std::make_shared<LogCore>(std::move(sink),
                                    level != LogLevel::None && level <= LogLevel::Warning);
}

LoggerFactory::~LoggerFactory() { Flush(); }

Logger LoggerFactory::CreateLogger(std::string category) const {
  LogLevel level = rules_.LevelFor(category);
  return Logger(core_, std::move(category), level);
}

bool LoggerFactory::Flush() const { return core_->Flush(); }

}  // namespace Tavel
