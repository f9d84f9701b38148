#include "logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "errors.h"

namespace Tavel {
namespace {

TEST(LoggingTest, WritesTheTwoLineFormWithTheErrorIndented) {
  std::ostringstream out;
  LoggerFactory factory(LogLevelRules{LogLevel::Trace, {}},
                        std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  Logger logger = factory.CreateLogger("Tavel.Test");
  logger.Log(LogLevel::Information, {14, "Listening"}, "Now listening on: http://x");
  logger.Log(LogLevel::Debug, {2, "Json"}, "two\nlines",
             std::make_exception_ptr(Lexana::InvalidDataError("broken")));
  logger.Log(LogLevel::Trace, {0, ""}, "t");
  logger.Log(LogLevel::Warning, {0, ""}, "w");
  logger.Log(LogLevel::Error, {0, ""}, "e");
  logger.Log(LogLevel::Critical, {0, ""}, "c");
  EXPECT_EQ(out.str(),
            "info: Tavel.Test[14]\n      Now listening on: http://x\n"
            "dbug: Tavel.Test[2]\n      two\n      lines\n"
            "      Lexana::InvalidDataError: broken\n"
            "trce: Tavel.Test[0]\n      t\n"
            "warn: Tavel.Test[0]\n      w\n"
            "fail: Tavel.Test[0]\n      e\n"
            "crit: Tavel.Test[0]\n      c\n");
}

TEST(LoggingTest, MostSpecificCategoryRuleWins) {
  LogLevelRules rules{LogLevel::Warning,
                      {{"Tavel", LogLevel::Error},
                       {"tavel.server", LogLevel::Debug},
                       {"Tavel.Server.Deep", LogLevel::None}}};
  EXPECT_EQ(rules.LevelFor("Other"), LogLevel::Warning);
  EXPECT_EQ(rules.LevelFor("Tavel.RequestBinding"), LogLevel::Error);
  EXPECT_EQ(rules.LevelFor("Tavel.Server"), LogLevel::Debug);
  EXPECT_EQ(rules.LevelFor("Tavel.Server.Deep.Er"), LogLevel::None);

  std::ostringstream out;
  LoggerFactory factory(rules, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  Logger binding = factory.CreateLogger("Tavel.RequestBinding");
  EXPECT_FALSE(binding.IsEnabled(LogLevel::Warning));
  EXPECT_TRUE(binding.IsEnabled(LogLevel::Error));
  binding.Log(LogLevel::Debug, {5, ""}, "hidden");
  Logger deep = factory.CreateLogger("Tavel.Server.Deep");
  EXPECT_FALSE(deep.IsEnabled(LogLevel::Critical));
  deep.Log(LogLevel::Critical, {0, ""}, "hidden");
  EXPECT_EQ(out.str(), "");
}

TEST(LoggingTest, ParsesLevelNamesWithoutRegardToCase) {
  EXPECT_EQ(ParseLogLevel("debug"), LogLevel::Debug);
  EXPECT_EQ(ParseLogLevel("INFORMATION"), LogLevel::Information);
  EXPECT_EQ(ParseLogLevel("None"), LogLevel::None);
  EXPECT_EQ(ParseLogLevel("Info"), std::nullopt);
  EXPECT_EQ(ParseLogLevel(""), std::nullopt);
}

TEST(LoggingTest, DescribesNestedErrors) {
  std::exception_ptr error;
  try {
    try {
      throw Lexana::KeyNotFoundError("inner");
    } catch (...) {
      std::throw_with_nested(Lexana::InvalidOperationError("outer"));
    }
  } catch (...) {
    error = std::current_exception();
  }
  EXPECT_EQ(DescribeError(error),
            "Lexana::InvalidOperationError: outer\n ---> Lexana::KeyNotFoundError: inner");
}

}  // namespace
}  // namespace Tavel
