#include "logging.h"

#include <cxxabi.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <array>
#include <cstdlib>
#include <typeinfo>

#include "ascii_case.h"

namespace Tavel {
namespace {

constexpr std::string_view kIndent = "      ";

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
  if (name.starts_with(kWrapper) && name.ends_with('>')) {
    name = name.substr(kWrapper.size(), name.size() - kWrapper.size() - 1);
  }
  return name;
}

}  // namespace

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
        std::rethrow_if_nested(e);
        current = nullptr;
      } catch (...) {
        current = std::current_exception();
      }
    } catch (...) {
      out += "unknown error";
      current = nullptr;
    }
  }
  return out;
}

bool Logger::IsEnabled(LogLevel level) const {
  return level != LogLevel::None && logger_->should_log(ToSpdlog(level));
}

void Logger::Log(LogLevel level, EventId event, std::string_view message,
                 const std::exception_ptr& error) const {
  if (!IsEnabled(level)) return;
  std::string payload(1, '[');
  payload += std::to_string(event.Id);
  payload += "]\n";
  payload += kIndent;
  AppendIndented(payload, message);
  if (error) {
    payload += '\n';
    payload += kIndent;
    AppendIndented(payload, DescribeError(error));
  }
  logger_->log(ToSpdlog(level), payload);
}

LoggerFactory::LoggerFactory(LogLevelRules rules)
    : LoggerFactory(std::move(rules), std::make_shared<spdlog::sinks::stdout_sink_mt>()) {}

LoggerFactory::LoggerFactory(LogLevelRules rules, std::shared_ptr<spdlog::sinks::sink> sink)
    : rules_(std::move(rules)), sink_(std::move(sink)) {
  spdlog::pattern_formatter::custom_flags flags;
  flags['*'] = std::make_unique<ShortLevelFlag>();
  sink_->set_formatter(std::make_unique<spdlog::pattern_formatter>(
      "%*: %n%v", spdlog::pattern_time_type::local, "\n", std::move(flags)));
}

Logger LoggerFactory::CreateLogger(std::string category) const {
  LogLevel level = rules_.LevelFor(category);
  auto logger = std::make_shared<spdlog::logger>(std::move(category), sink_);
  logger->set_level(ToSpdlog(level));
  // Each entry is on the console at once, also when standard output is a pipe.
  logger->flush_on(spdlog::level::trace);
  return Logger(std::move(logger));
}

}  // namespace Tavel
