/*
 * Drives the logging through an ostream sink that writes into a string stream, so each test can
 * compare the exact text. Entries are written on the writer's own thread, so every test asserts
 * that Flush succeeded before it reads the stream. The tests cover the entry layout, the choice of
 * a category's minimum level, the escaping and cutting of outside text, the partial writing of
 * bursts, level names and the description of nested errors.
 */
#include "logging.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "errors.h"

namespace Tavel {
namespace {

TEST(LoggingTest, WritesTheTwoLineFormWithTheErrorIndented) {
  std::ostringstream out;
  // A Trace default with no category rules enables every level, so all six entries below are
  // written.
  LoggerFactory factory(LogLevelRules{LogLevel::Trace, {}},
                        std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  Logger logger = factory.CreateLogger("Tavel.Test");
  logger.Log(LogLevel::Information, {14, "Listening"}, "Now listening on: http://x");
  // The newline in the message starts a second indented line, and the attached error follows on a
  // line of its own with the same six spaces.
  logger.Log(LogLevel::Debug, {2, "Json"}, "two\nlines",
             std::make_exception_ptr(Lexana::InvalidDataError("broken")));
  logger.Log(LogLevel::Trace, {0, ""}, "t");
  logger.Log(LogLevel::Warning, {0, ""}, "w");
  logger.Log(LogLevel::Error, {0, ""}, "e");
  logger.Log(LogLevel::Critical, {0, ""}, "c");
  ASSERT_TRUE(factory.Flush());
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
  // The longest matching prefix wins. "Tavel.Server" matches both "Tavel" and "tavel.server" and
  // gets Debug from the longer rule, though its case differs; "Tavel.Server.Deep.Er" gets None
  // from the deepest rule.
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
  // A level of None turns off even Critical. With the Debug entry of the Error-level logger above
  // also dropped, nothing at all is written.
  EXPECT_FALSE(deep.IsEnabled(LogLevel::Critical));
  deep.Log(LogLevel::Critical, {0, ""}, "hidden");
  ASSERT_TRUE(factory.Flush());
  EXPECT_EQ(out.str(), "");
}

// Text from outside reaches the log escaped, and cut to a bound, in the message and the error.
TEST(LoggingTest, EscapesAndCutsTheMessageAndTheError) {
  std::ostringstream out;
  LoggerFactory factory({}, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  factory.CreateLogger("Tavel.Test")
      .Log(LogLevel::Error, {7, "E"},
           "got \x1B[2J\xE2\x80\xAE\nline two\r" + std::string(5000, 'a'),
           std::make_exception_ptr(Lexana::InvalidDataError("charset '\xC2\x9B\x9B'")));
  ASSERT_TRUE(factory.Flush());
  const std::string head = "fail: Tavel.Test[7]\n      got \\x1B[2J\\u202E\n      line two\\x0D";
  ASSERT_TRUE(out.str().starts_with(head)) << out.str().substr(0, 200);
  // 5021 is the length of the message as given: 21 bytes before the run of 'a' and 5000 in it. In
  // the size check one byte is taken from the tail, because its leading 'a' is already among the
  // 4096 message bytes.
  const std::string tail =
      "a...[cut: 5021 bytes]\n      Lexana::InvalidDataError: charset '\\u009B\\x9B'\n";
  EXPECT_TRUE(out.str().ends_with(tail)) << out.str().substr(out.str().size() - 200);
  // 4 KiB of message, with the indentation of its second line.
  EXPECT_EQ(out.str().size(),
            std::string("fail: Tavel.Test[7]\n      ").size() + 4096 + 6 + tail.size() - 1);
}

// A burst of one event is written in part, each event and category apart; every entry left out
// is counted in a report of the same event. Log itself leaves nothing out.
TEST(LoggingTest, SummarisesBurstsOfAnEventAndAccountsForEveryEntry) {
  std::ostringstream out;
  LoggerFactory factory({}, std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
  Logger server = factory.CreateLogger("Tavel.Server");
  Logger other = factory.CreateLogger("Tavel.Other");
  // The same event id is kept apart per category and per level, so these are three separate bursts
  // of 100, 30 and 30 entries.
  for (int i = 0; i < 100; ++i) server.LogSummarised(LogLevel::Error, {13, "E"}, "failed");
  for (int i = 0; i < 30; ++i) other.LogSummarised(LogLevel::Error, {13, "E"}, "failed");
  for (int i = 0; i < 30; ++i) server.LogSummarised(LogLevel::Warning, {13, "E"}, "failed");
  // Log never summarises, so all 30 entries of event 14 must appear.
  for (int i = 0; i < 30; ++i) server.Log(LogLevel::Error, {14, "E"}, "logged");
  ASSERT_TRUE(factory.Flush());  // reports what the bursts left out so far

  // Keyed by the head line, which holds the level, category and event id. The reports of left-out
  // entries carry the same head, so they count against their own burst.
  std::map<std::string, std::pair<int, std::uint64_t>> events;  // head: written, left out
  std::istringstream lines(out.str());
  std::string head, message;
  while (std::getline(lines, head) && std::getline(lines, message)) {
    auto& [written, left_out] = events[head];
    constexpr std::string_view kLeftOut = " more entries of this event were not written.";
    if (message.ends_with(kLeftOut)) {
      left_out += std::stoull(message.substr(6));
    } else {
      EXPECT_EQ(message, "      " + std::string(head.ends_with("[14]") ? "logged" : "failed"));
      ++written;
    }
  }
  ASSERT_EQ(events.size(), 4u) << out.str();
  for (const auto& [event, total] : std::map<std::string, int>{{"fail: Tavel.Server[13]", 100},
                                                               {"fail: Tavel.Other[13]", 30},
                                                               {"warn: Tavel.Server[13]", 30}}) {
    SCOPED_TRACE(event);
    const auto& [written, left_out] = events[event];
    EXPECT_GE(written, 20);
    EXPECT_LT(written, total);
    // Every entry of a burst is either written or counted in a report, none lost and none counted
    // twice.
    EXPECT_EQ(written + left_out, static_cast<std::uint64_t>(total));
  }
  EXPECT_EQ(events["fail: Tavel.Server[14]"], std::make_pair(30, std::uint64_t{0}));
}

// Only full level names are accepted, so the short "Info" and the empty name give none.
TEST(LoggingTest, ParsesLevelNamesWithoutRegardToCase) {
  EXPECT_EQ(ParseLogLevel("debug"), LogLevel::Debug);
  EXPECT_EQ(ParseLogLevel("INFORMATION"), LogLevel::Information);
  EXPECT_EQ(ParseLogLevel("None"), LogLevel::None);
  EXPECT_EQ(ParseLogLevel("Info"), std::nullopt);
  EXPECT_EQ(ParseLogLevel(""), std::nullopt);
}

// DescribeError puts the outer error first, then each nested one on a following line after " --->
// ".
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
