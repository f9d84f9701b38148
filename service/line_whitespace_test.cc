/*
 * Checks that HideWhitespace turns the five kinds into carriage returns and records them in order.
 * It also checks that RestoreWhitespace puts them back, both into the line itself and into
 * converted text of another length.
 */
#include "line_whitespace.h"

#include <gtest/gtest.h>

namespace Tavel {
namespace {

// A line, what it must look like after hiding, and the characters that must be recorded.
struct WhitespaceCase {
  std::string name;
  std::u16string line;
  std::u16string hidden_line;
  std::u16string hidden;
};

void PrintTo(const WhitespaceCase& c, std::ostream* os) { *os << c.name; }

class LineWhitespaceTest : public testing::TestWithParam<WhitespaceCase> {};

TEST_P(LineWhitespaceTest, HidesAndRestoresInOrder) {
  const WhitespaceCase& c = GetParam();
  std::u16string line = c.line;
  std::u16string hidden = HideWhitespace(line);
  EXPECT_EQ(line, c.hidden_line);
  EXPECT_EQ(hidden, c.hidden);
  // Restoring into the hidden line must give the original back, since its carriage returns are
  // exactly those that hiding made.
  RestoreWhitespace(line, hidden);
  EXPECT_EQ(line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineWhitespaceTest,
    testing::Values(WhitespaceCase{"Empty", u"", u"", u""},
                    WhitespaceCase{"NoWhitespace", u"漢字", u"漢字", u""},
                    WhitespaceCase{"Blank", u"a b", u"a\rb", u" "},
                    WhitespaceCase{"EveryKind", u" \t\n\v\r", u"\r\r\r\r\r", u" \t\n\v\r"},
                    WhitespaceCase{"Runs", u"a\t\tb  c\r\nd", u"a\r\rb\r\rc\r\rd", u"\t\t  \r\n"},
                    // Other spaces are words of their own to the analyser and stay.
                    WhitespaceCase{"OtherSpaces", u"a\u3000b\u00A0c\fd", u"a\u3000b\u00A0c\fd",
                                   u""}),
    [](const auto& info) { return info.param.name; });

TEST(LineWhitespaceTest, RestoresIntoTheConvertedText) {
  std::u16string line = u"君\tの 声\n";
  std::u16string hidden = HideWhitespace(line);
  // The converted text is longer but has the same three carriage returns, which take the tab, the
  // blank and the line feed in that order.
  std::u16string converted = u"君(きみ)\rの\r声(こえ)\r";
  RestoreWhitespace(converted, hidden);
  EXPECT_EQ(converted, u"君(きみ)\tの 声(こえ)\n");
}

TEST(LineWhitespaceTest, SurplusCarriageReturnsBecomeBlanks) {
  std::u16string converted = u"a\rb\rc";
  // One recorded character for two carriage returns: the first gets the tab, the second a blank.
  RestoreWhitespace(converted, u"\t");
  EXPECT_EQ(converted, u"a\tb c");
}

}  // namespace
}  // namespace Tavel
